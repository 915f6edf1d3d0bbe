// PNG encoding. Each row gets the adaptive filter choice; horizontal bands of filtered rows are
// deflated on several threads with libdeflate, and the bands' raw deflate streams are joined
// into the single zlib stream PNG wants, the way parallel gzip joins its pieces: every band
// but the last loses its final-block flag and ends with an empty stored block, which brings it
// to a byte boundary. Checksums of the pieces are combined rather than recomputed. The band
// layout follows from the image alone, never from the thread count, so an image gives the same
// file on every machine.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include "imageio/codec_internal.h"
#include "imageio/png_filter.h"

namespace qs::imageio {
namespace {

// Filtered bytes a band holds, at least: enough bands for every core on a full-HD screenshot,
// with little lost to each band's fresh dictionary.
constexpr std::size_t kBandBytes = 256 << 10;
constexpr std::size_t kMaxBandBytes = std::size_t{1} << 30;  // keeps each IDAT under 2^31 - 1 bytes

struct Band {
  int firstRow = 0;
  int endRow = 0;
  bool last = false;
  std::vector<std::uint8_t> compressed;
  std::uint32_t adler = 1;  // of the band's filtered bytes
  std::size_t filteredSize = 0;
  std::uint32_t crc = 0;  // of `compressed`
  std::exception_ptr error;
};

[[noreturn]] void fail(const char* why) { throw ImageError(std::string("cannot encode image: ") + why); }

// Turns a complete raw deflate stream into one that continues: finds the final block by
// walking the block boundaries with zlib's inflate, clears that block's final flag, and
// appends an empty stored block (3 header bits, padding, LEN 0, NLEN 0xffff).
void makeContinuable(std::vector<std::uint8_t>& stream) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) fail("out of memory");
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  std::vector<std::uint8_t> sink(256 << 10);  // inflate keeps its own window; output is dropped
  z.next_in = stream.data();
  z.avail_in = uInt(stream.size());
  // inflate stops at every block boundary; the last boundary seen before the final block
  // begins is that block's header, and the stop after it gives the stream's last bit.
  std::uint64_t finalHeader = 0;
  int unused = -1;  // bits left over in the last byte
  for (;;) {
    z.next_out = sink.data();
    z.avail_out = uInt(sink.size());
    const int rc = inflate(&z, Z_BLOCK);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) fail("internal deflate stream is broken");
    if ((z.data_type & 128) == 0) continue;
    if ((z.data_type & 64) == 0) {
      finalHeader = std::uint64_t(z.total_in) * 8 - unsigned(z.data_type & 7);
    } else {
      unused = z.data_type & 7;
    }
  }
  if (z.total_in != stream.size() || unused < 0) fail("internal deflate stream is broken");
  stream[finalHeader / 8] &= std::uint8_t(~(1u << (finalHeader % 8)));
  stream.back() &= std::uint8_t((1u << (8 - unused)) - 1);
  if (unused < 3) stream.push_back(0);
  stream.insert(stream.end(), {0x00, 0x00, 0xff, 0xff});
}

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

// `filtered` is the calling thread's scratch buffer, reused from band to band.
void encodeBand(const Image& image, libdeflate_compressor* compressor, std::vector<std::uint8_t>& filtered,
                Band& band) {
  const std::size_t n = std::size_t(image.width) * image.channels;
  const std::size_t stride = n + 1;
  band.filteredSize = stride * std::size_t(band.endRow - band.firstRow);
  if (filtered.size() < band.filteredSize) filtered.resize(band.filteredSize);
  for (int y = band.firstRow; y < band.endRow; ++y) {
    filterRow(image.row(y), y > 0 ? image.row(y - 1) : nullptr, n, image.channels,
              filtered.data() + stride * std::size_t(y - band.firstRow));
  }
  band.adler = libdeflate_adler32(1, filtered.data(), band.filteredSize);
  band.compressed.resize(libdeflate_deflate_compress_bound(compressor, band.filteredSize));
  const std::size_t size = libdeflate_deflate_compress(compressor, filtered.data(), band.filteredSize,
                                                       band.compressed.data(), band.compressed.size());
  if (size == 0) fail("compression failed");
  band.compressed.resize(size);
  if (!band.last) makeContinuable(band.compressed);
  band.crc = libdeflate_crc32(0, band.compressed.data(), band.compressed.size());
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.insert(out.end(),
             {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
  put32(out, std::uint32_t(size));
  const std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  put32(out, libdeflate_crc32(0, out.data() + at, size + 4));
}

// The colour profile as an iCCP chunk: a name, compression method 0, the zlib stream.
void putIccProfile(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& profile) {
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
  out.reserve(out.capacity() + data.size() + 12);  // still room for the image data after it
  putChunk(out, "iCCP", data.data(), data.size());
}

}  // namespace

int defaultEncodeThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? int(cores) - 1 : 1;  // one core stays with the user interface
}

std::vector<std::uint8_t> encodePng(const Image& image, const PngEncodeOptions& options) {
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
  const std::size_t wanted = std::max(total / bandBytes, total / kMaxBandBytes + 1);
  const int bandCount = int(std::min(wanted, std::size_t(image.height)));
  const int threads = std::min(options.threads > 0 ? options.threads : defaultEncodeThreads(), bandCount);

  std::vector<Band> bands(static_cast<std::size_t>(bandCount));
  for (int i = 0; i < bandCount; ++i) {
    bands[i].firstRow = int(std::int64_t(image.height) * i / bandCount);
    bands[i].endRow = int(std::int64_t(image.height) * (i + 1) / bandCount);
    bands[i].last = i == bandCount - 1;
  }
  // Bands are taken from a shared counter, so threads that drew easy rows (sky, flat areas)
  // take more.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    const Compressor compressor(libdeflate_alloc_compressor(options.level), libdeflate_free_compressor);
    std::vector<std::uint8_t> filtered;
    for (std::size_t i; (i = next.fetch_add(1)) < bands.size();) {
      try {
        if (!compressor) fail("out of memory or a bad compression level");
        encodeBand(image, compressor.get(), filtered, bands[i]);
      } catch (...) {
        bands[i].error = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    for (int i = 1; i < threads; ++i) workers.emplace_back(work);
    work();
  }
  for (const Band& band : bands) {
    if (band.error) std::rethrow_exception(band.error);
  }

  std::size_t compressedSize = 0;
  for (const Band& band : bands) compressedSize += band.compressed.size();
  std::vector<std::uint8_t> out;
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.reserve(compressedSize + 64 + 12 * bands.size());
  out.assign(std::begin(kSignature), std::end(kSignature));

  std::vector<std::uint8_t> ihdr;
  put32(ihdr, std::uint32_t(image.width));
  put32(ihdr, std::uint32_t(image.height));
  ihdr.insert(ihdr.end(), {8, std::uint8_t(image.channels == 4 ? 6 : 2), 0, 0, 0});
  putChunk(out, "IHDR", ihdr.data(), ihdr.size());
  putIccProfile(out, image.iccProfile);

  // One IDAT per band, the zlib header opening the first; a last small IDAT holds the Adler-32
  // of all filtered bytes.
  static const std::uint8_t zlibHeader[2] = {0x78, 0x9c};
  uLong adler = 1;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const Band& band = bands[i];
    adler = adler32_combine(adler, band.adler, z_off_t(band.filteredSize));
    const std::size_t head = i == 0 ? 2 : 0;
    put32(out, std::uint32_t(head + band.compressed.size()));
    const std::size_t at = out.size();
    out.insert(out.end(), {'I', 'D', 'A', 'T'});
    out.insert(out.end(), zlibHeader, zlibHeader + head);
    const uLong crc = crc32_combine(libdeflate_crc32(0, out.data() + at, 4 + head), band.crc,
                                    z_off_t(band.compressed.size()));
    out.insert(out.end(), band.compressed.begin(), band.compressed.end());
    put32(out, std::uint32_t(crc));
  }
  std::vector<std::uint8_t> trailer;
  put32(trailer, std::uint32_t(adler));
  putChunk(out, "IDAT", trailer.data(), trailer.size());
  putChunk(out, "IEND", nullptr, 0);
  return out;
}

std::vector<std::uint8_t> encodePng(const Image& image) { return encodePng(image, {}); }

}  // namespace qs::imageio
