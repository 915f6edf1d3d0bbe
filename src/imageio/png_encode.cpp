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
#include <condition_variable>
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
constexpr std::size_t kChunkHead = 8;                       // length and type
constexpr std::size_t kZlibHead = 2;
constexpr std::size_t kContinuation = 5;  // the most makeContinuable appends

[[noreturn]] void fail(const char* why) { throw ImageError(std::string("cannot encode image: ") + why); }

void store32(std::uint8_t* out, std::uint32_t v) {
  out[0] = std::uint8_t(v >> 24);
  out[1] = std::uint8_t(v >> 16);
  out[2] = std::uint8_t(v >> 8);
  out[3] = std::uint8_t(v);
}

// Walks a raw deflate stream's block boundaries with zlib's inflate, which stops at each one.
class BlockWalker {
 public:
  BlockWalker() : sink_(256 << 10) {
    if (inflateInit2(&z_, -15) != Z_OK) fail("out of memory");
  }
  ~BlockWalker() { inflateEnd(&z_); }
  BlockWalker(const BlockWalker&) = delete;
  BlockWalker& operator=(const BlockWalker&) = delete;

  // Turns the complete stream stream[0..size) into one that continues: clears the final
  // block's flag and appends an empty stored block (3 header bits, padding, LEN 0, NLEN
  // 0xffff), kContinuation bytes at most. Returns the new size.
  std::size_t makeContinuable(std::uint8_t* stream, std::size_t size) {
    if (inflateReset(&z_) != Z_OK) fail("internal deflate stream is broken");
    z_.next_in = stream;
    z_.avail_in = uInt(size);
    // The last boundary seen before the final block begins is that block's header, and the
    // stop after it gives the stream's last bit.
    std::uint64_t finalHeader = 0;
    int unused = -1;  // bits left over in the last byte
    for (;;) {
      z_.next_out = sink_.data();  // inflate keeps its own window; the output is dropped
      z_.avail_out = uInt(sink_.size());
      const int rc = inflate(&z_, Z_BLOCK);
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK) fail("internal deflate stream is broken");
      if ((z_.data_type & 128) == 0) continue;
      if ((z_.data_type & 64) == 0) {
        finalHeader = std::uint64_t(z_.total_in) * 8 - unsigned(z_.data_type & 7);
      } else {
        unused = z_.data_type & 7;
      }
    }
    if (z_.total_in != size || unused < 0) fail("internal deflate stream is broken");
    stream[finalHeader / 8] &= std::uint8_t(~(1u << (finalHeader % 8)));
    stream[size - 1] &= std::uint8_t((1u << (8 - unused)) - 1);
    if (unused < 3) stream[size++] = 0;
    for (const std::uint8_t b : {0x00, 0x00, 0xff, 0xff}) stream[size++] = b;
    return size;
  }

 private:
  z_stream z_{};
  std::vector<std::uint8_t> sink_;
};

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
  BlockWalker walker;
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
  const std::size_t room = capacity - kChunkHead - head - kContinuation - 4;
  std::size_t size = libdeflate_deflate_compress(scratch.compressor.get(), scratch.filtered.data(),
                                                 band.filteredSize, stream, room);
  if (size == 0) fail("compression failed");
  if (!last) size = scratch.walker.makeContinuable(stream, size);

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
                               kContinuation + 4;

  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  sink(kSignature, sizeof kSignature);
  std::uint8_t ihdr[13];
  store32(ihdr, std::uint32_t(image.width));
  store32(ihdr + 4, std::uint32_t(image.height));
  const std::uint8_t format[] = {8, std::uint8_t(image.channels == 4 ? 6 : 2), 0, 0, 0};
  std::copy_n(format, 5, ihdr + 8);
  putChunk(sink, "IHDR", ihdr, sizeof ihdr);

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
