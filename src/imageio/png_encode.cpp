// PNG encoding. Each row gets the adaptive filter choice; horizontal bands of filtered rows are
// deflated on several threads with libdeflate, and the bands' raw deflate streams are joined
// into the single zlib stream PNG wants, the way parallel gzip joins its pieces: every band
// but the last loses its final-block flag and ends with an empty stored block, which brings it
// to a byte boundary. Each band becomes one IDAT chunk, handed to the sink in file order as
// soon as it and all bands before it are done, so the compressed file is never held whole.
// The band layout follows from the image alone, never from the thread count, so an image gives
// the same file on every machine.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "imageio/codec_internal.h"
#include "imageio/png_filter.h"

namespace qs::imageio {
namespace {

// Filtered bytes a band holds, at least: enough bands for every core on a full-HD screenshot,
// with little lost to each band's fresh dictionary.
constexpr std::size_t kBandBytes = 256 << 10;
constexpr std::size_t kMaxBandBytes = std::size_t{1} << 30;  // keeps each IDAT under 2^31 - 1 bytes
constexpr std::size_t kChunkHead = 8;                        // length and type
constexpr std::size_t kZlibHead = 2;

[[noreturn]] void fail(const char* why) { throw ImageError(std::string("cannot encode image: ") + why); }

void store32(std::uint8_t* out, std::uint32_t v) {
  out[0] = std::uint8_t(v >> 24);
  out[1] = std::uint8_t(v >> 16);
  out[2] = std::uint8_t(v >> 8);
  out[3] = std::uint8_t(v);
}

[[noreturn]] void broken() { fail("internal deflate stream is broken"); }

// Reads a deflate stream's bits, least significant first, as the format stores them. Past the
// end it reads zeros; the callers check the position.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // At least 56 bits are buffered afterwards.
  void refill() {
    if (next_ + 8 <= size_) {
      std::uint64_t word;
      static_assert(std::endian::native == std::endian::little, "the stream's bytes load as one word");
      std::memcpy(&word, data_ + next_, 8);
      buffer_ |= word << count_;
      next_ += (63 - count_) / 8;
      count_ |= 56;
      return;
    }
    if (next_ > size_ + 16) broken();  // long past the end: a stream that never ends
    while (count_ < 56) {
      buffer_ |= std::uint64_t(next_ < size_ ? data_[next_] : 0) << count_;
      ++next_;
      count_ += 8;
    }
  }
  unsigned buffered() const { return count_; }
  std::uint32_t peek(unsigned n) const { return std::uint32_t(buffer_ & ((std::uint64_t{1} << n) - 1)); }
  void drop(unsigned n) {
    buffer_ >>= n;
    count_ -= n;
  }
  std::uint32_t take(unsigned n) {
    refill();
    const std::uint32_t v = peek(n);
    drop(n);
    return v;
  }
  std::uint64_t position() const { return std::uint64_t(next_) * 8 - count_; }  // in bits
  bool pastEnd() const { return position() > std::uint64_t(size_) * 8; }
  // Goes on at a byte of the stream, dropping what is buffered.
  void seekByte(std::uint64_t byte) {
    next_ = std::size_t(std::min<std::uint64_t>(byte, size_ + 1));
    buffer_ = 0;
    count_ = 0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
  std::uint64_t buffer_ = 0;
  unsigned count_ = 0;
};

// A canonical Huffman code: codes up to kFastBits long are looked up in one step, longer ones
// bit by bit.
class Huffman {
 public:
  void build(const std::uint8_t* lengths, int n) {
    std::fill(std::begin(count_), std::end(count_), 0);
    for (int i = 0; i < n; ++i) ++count_[lengths[i]];
    count_[0] = 0;
    int left = 1;  // codes of each length not yet taken; below zero the lengths make no code
    for (int len = 1; len <= 15; ++len) {
      left = 2 * left - count_[len];
      if (left < 0) broken();
    }
    std::uint16_t offset[16] = {};
    for (int len = 1; len < 15; ++len) offset[len + 1] = std::uint16_t(offset[len] + count_[len]);
    for (int i = 0; i < n; ++i) {
      if (lengths[i] != 0) symbols_[offset[lengths[i]]++] = std::uint16_t(i);
    }
    std::fill(std::begin(fast_), std::end(fast_), 0);
    unsigned code = 0;
    int index = 0;
    for (unsigned len = 1; len <= kFastBits; ++len, code <<= 1) {
      for (int k = 0; k < count_[len]; ++k, ++code, ++index) {
        unsigned reversed = 0;
        for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        for (unsigned j = reversed; j < (1u << kFastBits); j += 1u << len) {
          fast_[j] = std::uint16_t(symbols_[index] << 4 | len);
        }
      }
    }
  }

  // Needs 15 bits buffered; a code that does not exist breaks the stream.
  int decode(BitReader& bits) const {
    const std::uint16_t hit = fast_[bits.peek(kFastBits)];
    if (hit != 0) {
      bits.drop(hit & 15u);
      return hit >> 4;
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
      code |= int(bits.peek(1));
      bits.drop(1);
      if (code - first < count_[len]) return symbols_[index + code - first];
      index += count_[len];
      first = (first + count_[len]) << 1;
      code <<= 1;
    }
    broken();
  }

 private:
  static constexpr unsigned kFastBits = 12;
  std::uint16_t count_[16] = {};
  std::uint16_t symbols_[288] = {};
  std::uint16_t fast_[1 << kFastBits] = {};
};

// Reads a Huffman-coded block's symbols up to its end of block.
void skipCodedBlock(BitReader& stream, const Huffman& literals, const Huffman& distances) {
  static constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  BitReader bits = stream;  // a local copy stays in registers
  for (;;) {
    // Enough for a length and a distance with their extra bits.
    if (bits.buffered() < 48) bits.refill();
    const int symbol = literals.decode(bits);
    if (symbol < 256) continue;
    if (symbol == 256) break;
    if (symbol > 285) broken();
    bits.drop(kLengthExtra[symbol - 257]);
    const int distance = distances.decode(bits);
    if (distance > 29) broken();
    bits.drop(distance < 4 ? 0 : unsigned(distance / 2 - 1));
  }
  stream = bits;
}

}  // namespace

// Only the block boundaries are found; nothing is decompressed. The empty stored block is 3
// header bits, padding to the byte, LEN 0 and NLEN 0xffff.
std::size_t makeContinuable(std::uint8_t* stream, std::size_t size) {
  BitReader bits(stream, size);
  Huffman literals, distances;
  std::uint64_t finalHeader = 0;
  for (bool final = false; !final;) {
    finalHeader = bits.position();
    final = bits.take(1) != 0;
    const std::uint32_t type = bits.take(2);
    if (type == 0) {
      const std::uint64_t at = (bits.position() + 7) / 8;
      bits.seekByte(at);
      const std::uint32_t length = bits.take(16);
      if ((bits.take(16) ^ length) != 0xffff) broken();
      bits.seekByte(at + 4 + length);
    } else if (type == 1) {
      std::uint8_t lengths[288 + 30];
      std::fill(lengths, lengths + 144, 8);
      std::fill(lengths + 144, lengths + 256, 9);
      std::fill(lengths + 256, lengths + 280, 7);
      std::fill(lengths + 280, lengths + 288, 8);
      std::fill(lengths + 288, lengths + 318, 5);
      literals.build(lengths, 288);
      distances.build(lengths + 288, 30);
      skipCodedBlock(bits, literals, distances);
    } else if (type == 2) {
      const int literalCount = int(bits.take(5)) + 257;
      const int distanceCount = int(bits.take(5)) + 1;
      const int lengthCodes = int(bits.take(4)) + 4;
      if (literalCount > 286 || distanceCount > 30) broken();
      static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};
      std::uint8_t lengthLengths[19] = {};
      for (int i = 0; i < lengthCodes; ++i) lengthLengths[kOrder[i]] = std::uint8_t(bits.take(3));
      Huffman lengthCode;
      lengthCode.build(lengthLengths, 19);
      std::uint8_t lengths[286 + 30] = {};
      const int total = literalCount + distanceCount;
      for (int i = 0; i < total;) {
        bits.refill();
        const int symbol = lengthCode.decode(bits);
        if (symbol < 16) {
          lengths[i++] = std::uint8_t(symbol);
          continue;
        }
        std::uint8_t value = 0;
        int repeat = 0;
        if (symbol == 16) {
          if (i == 0) broken();
          value = lengths[i - 1];
          repeat = 3 + int(bits.take(2));
        } else {
          repeat = symbol == 17 ? 3 + int(bits.take(3)) : 11 + int(bits.take(7));
        }
        if (i + repeat > total) broken();
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
      }
      if (lengths[256] == 0) broken();
      literals.build(lengths, literalCount);
      distances.build(lengths + literalCount, distanceCount);
      skipCodedBlock(bits, literals, distances);
    } else {
      broken();
    }
    if (bits.pastEnd()) broken();
  }
  const std::uint64_t end = bits.position();
  const std::uint64_t unused = std::uint64_t(size) * 8 - end;  // bits left over in the last byte
  if (unused >= 8) broken();
  stream[finalHeader / 8] &= std::uint8_t(~(1u << (finalHeader % 8)));
  stream[size - 1] &= std::uint8_t((1u << (8 - unused)) - 1);
  if (unused < 3) stream[size++] = 0;
  for (const std::uint8_t b : {0x00, 0x00, 0xff, 0xff}) stream[size++] = b;
  return size;
}

namespace {

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;
using Buffer = std::unique_ptr<std::uint8_t[]>;

struct Band {
  int firstRow = 0;
  int endRow = 0;
  Buffer chunk;  // the band's whole IDAT chunk once done; given back once written
  std::size_t chunkSize = 0;
  std::uint32_t adler = 1;  // of the band's filtered bytes
  std::size_t filteredSize = 0;
  bool done = false;
};

// What one thread keeps from band to band.
struct Scratch {
  explicit Scratch(int level) : compressor(libdeflate_alloc_compressor(level), libdeflate_free_compressor) {
    if (!compressor) fail("out of memory or a bad compression level");
  }
  Compressor compressor;
  std::vector<std::uint8_t> filtered;
};

// Fills band.chunk (room for `capacity` bytes) with the band's IDAT chunk; the first band's
// opens the zlib stream.
void encodeBand(const Image& image, Scratch& scratch, bool first, bool last, std::size_t capacity,
                Band& band) {
  const std::size_t n = std::size_t(image.width) * image.channels;
  const std::size_t stride = n + 1;
  band.filteredSize = stride * std::size_t(band.endRow - band.firstRow);
  if (scratch.filtered.size() < band.filteredSize) scratch.filtered.resize(band.filteredSize);
  for (int y = band.firstRow; y < band.endRow; ++y) {
    filterRow(image.row(y), y > 0 ? image.row(y - 1) : nullptr, n, image.channels,
              scratch.filtered.data() + stride * std::size_t(y - band.firstRow));
  }
  band.adler = libdeflate_adler32(1, scratch.filtered.data(), band.filteredSize);

  std::uint8_t* chunk = band.chunk.get();
  const std::size_t head = first ? kZlibHead : 0;
  std::uint8_t* stream = chunk + kChunkHead + head;
  const std::size_t room = capacity - kChunkHead - head - kContinuationBytes - 4;
  std::size_t size = libdeflate_deflate_compress(scratch.compressor.get(), scratch.filtered.data(),
                                                 band.filteredSize, stream, room);
  if (size == 0) fail("compression failed");
  if (!last) size = makeContinuable(stream, size);

  const std::size_t dataSize = head + size;
  store32(chunk, std::uint32_t(dataSize));
  std::copy_n("IDAT", 4, chunk + 4);
  if (first) {
    chunk[8] = 0x78;
    chunk[9] = 0x9c;
  }
  store32(chunk + kChunkHead + dataSize, libdeflate_crc32(0, chunk + 4, 4 + dataSize));
  band.chunkSize = kChunkHead + dataSize + 4;
}

void putChunk(const PngSink& sink, const char* type, const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> chunk(kChunkHead + size + 4);
  store32(chunk.data(), std::uint32_t(size));
  std::copy_n(type, 4, chunk.data() + 4);
  std::copy_n(data, size, chunk.data() + kChunkHead);
  store32(chunk.data() + kChunkHead + size, libdeflate_crc32(0, chunk.data() + 4, 4 + size));
  sink(chunk.data(), chunk.size());
}

// The colour profile as an iCCP chunk: a name, compression method 0, the zlib stream.
void putIccProfile(const PngSink& sink, const std::vector<std::uint8_t>& profile) {
  if (profile.empty()) return;
  const Compressor compressor(libdeflate_alloc_compressor(9), libdeflate_free_compressor);
  if (!compressor) fail("out of memory");
  static constexpr char kName[] = "ICC Profile";  // the NUL ends the name
  std::vector<std::uint8_t> data(kName, kName + sizeof kName);
  data.push_back(0);
  const std::size_t at = data.size();
  data.resize(at + libdeflate_zlib_compress_bound(compressor.get(), profile.size()));
  const std::size_t size = libdeflate_zlib_compress(compressor.get(), profile.data(), profile.size(),
                                                    data.data() + at, data.size() - at);
  if (size == 0) fail("compression failed");
  data.resize(at + size);
  putChunk(sink, "iCCP", data.data(), data.size());
}

}  // namespace

int defaultEncodeThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? int(cores) - 1 : 1;  // one core stays with the user interface
}

void encodePng(const Image& image, const PngEncodeOptions& options, const PngSink& sink) {
  if (image.channels != 3 && image.channels != 4) {
    fail((std::to_string(image.channels) + " channels").c_str());
  }
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != std::size_t(image.width) * image.height * image.channels) {
    fail("its size does not match its pixels");
  }
  const std::size_t stride = std::size_t(image.width) * image.channels + 1;
  const std::size_t total = stride * std::size_t(image.height);

  const std::size_t bandBytes = options.bandBytes > 0 ? options.bandBytes : kBandBytes;
  const std::size_t bandCount =
      std::min(std::max(total / bandBytes, total / kMaxBandBytes + 1), std::size_t(image.height));
  std::vector<Band> bands(bandCount);
  int tallest = 0;
  for (std::size_t i = 0; i < bandCount; ++i) {
    bands[i].firstRow = int(std::uint64_t(image.height) * i / bandCount);
    bands[i].endRow = int(std::uint64_t(image.height) * (i + 1) / bandCount);
    tallest = std::max(tallest, bands[i].endRow - bands[i].firstRow);
  }
  const std::size_t capacity = kChunkHead + kZlibHead +
                               libdeflate_deflate_compress_bound(nullptr, stride * std::size_t(tallest)) +
                               kContinuationBytes + 4;

  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  sink(kSignature, sizeof kSignature);
  std::uint8_t ihdr[13];
  store32(ihdr, std::uint32_t(image.width));
  store32(ihdr + 4, std::uint32_t(image.height));
  const std::uint8_t format[] = {8, std::uint8_t(image.channels == 4 ? 6 : 2), 0, 0, 0};
  std::copy_n(format, 5, ihdr + 8);
  putChunk(sink, "IHDR", ihdr, sizeof ihdr);
  putIccProfile(sink, image.iccProfile);

  const int threads = int(std::min<std::size_t>(
      std::size_t(options.threads > 0 ? options.threads : defaultEncodeThreads()), bandCount));
  // Bands are taken in order from a shared counter, so threads that drew easy rows (sky, flat
  // areas) take more. Whoever finishes the band the file waits for writes it and every done
  // band after it. No thread runs further ahead of the writing than the window, which bounds
  // the finished bands held in memory.
  const std::size_t window = 2 * std::size_t(threads);
  std::mutex mutex;
  std::condition_variable progress;
  std::size_t nextBand = 0, nextWrite = 0;
  bool writing = false;
  std::exception_ptr error;
  // Written bands' buffers, for the next bands. At most `window` buffers ever exist, so the
  // pool never grows under the lock.
  std::vector<Buffer> spare;
  spare.reserve(window);

  auto work = [&] {
    std::unique_ptr<Scratch> scratch;  // made with the thread's first band
    std::unique_lock lock(mutex);
    const auto stop = [&](std::exception_ptr e) {
      if (!error) error = e;
      progress.notify_all();
    };
    for (;;) {
      progress.wait(lock, [&] { return error || nextBand == bandCount || nextBand < nextWrite + window; });
      if (error || nextBand == bandCount) return;
      const std::size_t index = nextBand++;
      Band& band = bands[index];
      if (!spare.empty()) {
        band.chunk = std::move(spare.back());
        spare.pop_back();
      }
      lock.unlock();
      try {
        if (!scratch) scratch = std::make_unique<Scratch>(options.level);
        if (!band.chunk) band.chunk = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        encodeBand(image, *scratch, index == 0, index == bandCount - 1, capacity, band);
      } catch (...) {
        lock.lock();
        stop(std::current_exception());
        continue;
      }
      lock.lock();
      band.done = true;
      if (writing) continue;  // the writer takes this band once it gets there
      writing = true;
      while (!error && nextWrite < bandCount && bands[nextWrite].done) {
        Band& ready = bands[nextWrite];
        lock.unlock();
        std::exception_ptr failed;
        try {
          sink(ready.chunk.get(), ready.chunkSize);
        } catch (...) {
          failed = std::current_exception();
        }
        lock.lock();
        if (failed) {
          stop(failed);
          break;
        }
        spare.push_back(std::move(ready.chunk));
        ++nextWrite;
        progress.notify_all();
      }
      writing = false;
    }
  };
  {
    std::vector<std::jthread> workers;
    for (int i = 1; i < threads; ++i) workers.emplace_back(work);
    work();
  }
  if (error) std::rethrow_exception(error);

  // The last small IDAT holds the Adler-32 of all filtered bytes, combined from the bands'.
  uLong adler = 1;
  for (const Band& band : bands) adler = adler32_combine(adler, band.adler, z_off_t(band.filteredSize));
  std::uint8_t trailer[4];
  store32(trailer, std::uint32_t(adler));
  putChunk(sink, "IDAT", trailer, sizeof trailer);
  putChunk(sink, "IEND", nullptr, 0);
}

std::vector<std::uint8_t> encodePng(const Image& image, const PngEncodeOptions& options) {
  std::vector<std::uint8_t> out;
  encodePng(image, options,
            [&out](const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); });
  return out;
}

std::vector<std::uint8_t> encodePng(const Image& image) { return encodePng(image, {}); }

}  // namespace qs::imageio
