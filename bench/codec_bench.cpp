// Codec figures on 1920x1080 screenshots: decode of a PNG and a JPEG, PNG encode time and size
// next to libpng's own encoder (zlib level 6, its adaptive filters), encode+write of the file,
// median of 15 runs, at each encoder thread count asked for. Then a 7680x4320 screenshot, one
// thread count each in a fresh process: decode, encode+write and the peak memory of the two.
//   build/dev/bench/codec_bench [threads...]    (0 is the encoder's own choice; default 1 4 8 0)
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "bench_util.h"
#include "imageio/codec_internal.h"
#include "imageio/image.h"

namespace {

using qs::bench::libpngEncode;
using qs::bench::writeJpeg;

using qs::Image;
constexpr int kRuns = 15;

struct Times {
  double wall = 0;
  double cpu = 0;  // of all the process's threads together: the work, whatever the machine's load
};

// Takes the two medians separately, so the wall and CPU figures may come from different runs. CPU
// time adds up over threads and can exceed the wall time.
Times medianTimes(const std::function<void()>& work) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < kRuns; ++i) {
    const double cpu0 = qs::bench::processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    work();
    wall.push_back(qs::bench::ms(std::chrono::steady_clock::now() - start));
    cpu.push_back(qs::bench::processCpuMs() - cpu0);
  }
  return {qs::bench::median(wall), qs::bench::median(cpu)};
}

double medianMs(const std::function<void()>& work) { return medianTimes(work).wall; }

// A game-like screenshot: a sky gradient over a ground of 16-texel block textures seen in
// perspective (nearest-texel sampling, so texels shrink with distance), with shading and fog,
// and a flat toolbar with outlines. `scale` times 1920x1080, rendered at that resolution.
Image gameScene(int channels, int scale = 1) {
  Image im;
  im.width = 1920 * scale;
  im.height = 1080 * scale;
  im.channels = channels;
  im.pixels.resize(std::size_t(im.width) * im.height * channels);
  const int base[4][3] = {{95, 159, 53}, {134, 96, 67}, {125, 125, 125}, {200, 190, 140}};
  // Mixes the bits so that neighbouring blocks and texels get unrelated values.
  auto hash = [](std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352d;
    v ^= v >> 15;
    v *= 0x846ca68b;
    return v ^ (v >> 16);
  };
  const int horizon = 420;
  for (int y = 0; y < im.height; ++y) {
    std::uint8_t* p = im.row(y);
    for (int x = 0; x < im.width; ++x, p += channels) {
      const int sx = x / scale, sy = y / scale;  // on the 1920x1080 screen
      // The pixel's centre in 1920x1080 units. At scale 1 gx equals x; at scale 4 the pixels 0 to
      // 3 lie at -0.375, -0.125, 0.125 and 0.375.
      const double gx = (x + 0.5) / scale - 0.5, gy = (y + 0.5) / scale - 0.5;
      int r, g, b;
      if (sy <= horizon) {
        // The divisor is the full height, so the sky covers only part of each range: red goes from
        // 120 at the top to 120 + 23 = 143 at row 420.
        r = 120 + sy * 60 / 1080;
        g = 165 + sy * 40 / 1080;
        b = 255 - sy * 20 / 1080;
      } else {
        // The divisor stays positive because sy is at least 421 here: at scale 4 the first ground
        // row has gy = 420.625 and z = 1440. At scale 1, z falls from 900 on row 421 to about 1.37
        // on row 1079.
        const double z = 900.0 / (gy - horizon);  // distance to the ground point, in blocks
        const double wx = (gx - 960) * z / 900.0 + 0.37;
        const double wz = z + 3.1;
        const int bx = int(std::floor(wx)), bz = int(std::floor(wz));
        // Texels blend bilinearly, as the game's texture filtering does; lighting varies
        // smoothly across each block face.
        const double fx = (wx - bx) * 16 - 0.5, fz = (wz - bz) * 16 - 0.5;
        // Stopping at 14 keeps tx + 1 within the block's 16 texels, and the clamped weights hold
        // the outermost half texel flat. At 0.99 across a block fx is 15.34, so tx is 14 and ax 1,
        // which is texel 15 alone.
        const int tx = std::clamp(int(std::floor(fx)), 0, 14), tz = std::clamp(int(std::floor(fz)), 0, 14);
        const double ax = std::clamp(fx - tx, 0.0, 1.0), az = std::clamp(fz - tz, 0.0, 1.0);
        const std::uint32_t block = hash(std::uint32_t(bx * 73856093) ^ std::uint32_t(bz * 19349663));
        // The one hash supplies the block's base colour here, its texels' seed and, from higher
        // bits, its brightness.
        const int kind = int(block % 4);
        // Noise from -24 to 24, added equally to the three channels so that it changes brightness
        // and not hue.
        auto texel = [&](int u, int v) { return int(hash(block + std::uint32_t(u * 16 + v)) % 49) - 24; };
        const double n = (texel(tx, tz) * (1 - ax) + texel(tx + 1, tz) * ax) * (1 - az) +
                         (texel(tx, tz + 1) * (1 - ax) + texel(tx + 1, tz + 1) * ax) * az;
        // Each block loses up to 0.198 of its light at random, and up to 0.15 more towards its far
        // corner.
        const double light = 1.0 - 0.2 * ((block >> 8) % 100) / 100.0 - 0.15 * (wx - bx) * (wz - bz);
        // Fog is complete from 60 blocks on, which is the first 15 rows below the horizon (900 /
        // 15 = 60). There mix returns the fog colour itself, hiding texels too small to sample
        // well.
        const double fog = std::min(1.0, z / 60.0);
        auto mix = [&](int c, int sky) { return int((c + n) * light * (1 - fog) + sky * fog + 0.5); };
        r = mix(base[kind][0], 180);
        g = mix(base[kind][1], 205);
        b = mix(base[kind][2], 235);
      }
      // Drawn over the ground by replacing its colour. The slots repeat every 80 units: sx 680 to
      // 683 is an outline, 684 to 759 the flat grey between.
      if (sy > 990 && sy < 1070 && sx > 600 && sx < 1320) {  // toolbar
        const bool edge = (sx - 600) % 80 < 4 || sy < 995 || sy > 1065;
        r = g = b = edge ? 30 : 139;
      }
      p[0] = std::uint8_t(std::clamp(r, 0, 255));
      p[1] = std::uint8_t(std::clamp(g, 0, 255));
      p[2] = std::uint8_t(std::clamp(b, 0, 255));
      if (channels == 4) p[3] = 255;
    }
  }
  return im;
}

// A photo-like screenshot: a corpus photograph scaled up bilinearly, with sensor-like noise.
Image photoScene(const std::string& path) {
  const Image src = qs::readImage(path);
  Image im;
  im.width = 1920;
  im.height = 1080;
  im.channels = 3;
  im.pixels.resize(std::size_t(im.width) * im.height * 3);
  // A fixed seed gives the same noise on every run, so sizes and times stay comparable.
  std::mt19937 rng(7);
  for (int y = 0; y < im.height; ++y) {
    // Maps pixel centres onto the source. For a source 108 rows high, row 0 lands at 0.05 - 0.5 =
    // -0.45; the clamps turn that into y0 = 0 and fy = 0, repeating the edge row instead of
    // reading outside it.
    const double sy = (y + 0.5) * src.height / im.height - 0.5;
    const int y0 = std::clamp(int(std::floor(sy)), 0, src.height - 1);
    const int y1 = std::min(y0 + 1, src.height - 1);
    const double fy = std::clamp(sy - y0, 0.0, 1.0);
    for (int x = 0; x < im.width; ++x) {
      const double sx = (x + 0.5) * src.width / im.width - 0.5;
      const int x0 = std::clamp(int(std::floor(sx)), 0, src.width - 1);
      const int x1 = std::min(x0 + 1, src.width - 1);
      const double fx = std::clamp(sx - x0, 0.0, 1.0);
      for (int c = 0; c < 3; ++c) {
        const double v = (src.row(y0)[x0 * 3 + c] * (1 - fx) + src.row(y0)[x1 * 3 + c] * fx) * (1 - fy) +
                         (src.row(y1)[x0 * 3 + c] * (1 - fx) + src.row(y1)[x1 * 3 + c] * fx) * fy;
        // Rounds, then adds noise from -2 to 2; the clamp keeps values near black and white from
        // wrapping round in the byte.
        im.row(y)[x * 3 + c] = std::uint8_t(std::clamp(int(v + 0.5) + int(rng() % 5) - 2, 0, 255));
      }
    }
  }
  return im;
}

// The scene in another PNG colour type, as libpng writes it (zlib level 6, adaptive filters):
// grey and grey+alpha from its luma, palette from 6 x 7 x 6 levels of its colours.
std::vector<std::uint8_t> libpngEncodeAs(const Image& rgb, int colorType) {
  const int channels = colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_PALETTE ? 1
                       : colorType == PNG_COLOR_TYPE_GRAY_ALPHA                                ? 2
                       : colorType == PNG_COLOR_TYPE_RGB                                       ? 3
                                                                                               : 4;
  std::vector<std::uint8_t> px(std::size_t(rgb.width) * rgb.height * channels);
  for (std::size_t i = 0, n = std::size_t(rgb.width) * rgb.height; i < n; ++i) {
    const std::uint8_t* in = &rgb.pixels[i * rgb.channels];
    std::uint8_t* out = &px[i * channels];
    // The weights add up to 256, so white stays 255 after the shift.
    const int luma = (in[0] * 77 + in[1] * 150 + in[2] * 29) >> 8;
    switch (colorType) {
      case PNG_COLOR_TYPE_GRAY:
        out[0] = std::uint8_t(luma);
        break;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        // Alpha falls by one every 16 pixels, from 255 to 136 over 1920 of them, so this channel
        // has content to compress too.
        out[0] = std::uint8_t(luma), out[1] = std::uint8_t(255 - (i % 1920) / 16);
        break;
      case PNG_COLOR_TYPE_PALETTE:
        // Red and blue get levels 0 to 5, green 0 to 6, with blue changing fastest. White gives (5
        // * 7 + 6) * 6 + 5 = 251, the last entry. The palette below must keep this same order.
        out[0] = std::uint8_t((in[0] * 6 / 256 * 7 + in[1] * 7 / 256) * 6 + in[2] * 6 / 256);
        break;
      default:
        std::copy(in, in + channels, out);
    }
  }
  // Undoes the index above: 42 entries per red level, 6 per green. Entry 251 becomes 255, 252,
  // 255.
  std::vector<png_color> palette(252);
  for (int i = 0; i < 252; ++i)
    palette[i] = {png_byte((i / 42) * 51), png_byte((i / 6 % 7) * 42), png_byte((i % 6) * 51)};
  std::vector<std::uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error ends the benchmark here, where libpngEncode would throw.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(rgb.width), png_uint_32(rgb.height), 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before png_write_info, which writes it ahead of the image data.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  for (int y = 0; y < rgb.height; ++y) png_write_row(png, &px[std::size_t(y) * rgb.width * channels]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// In a fresh process (see runSelf): decodes `input` and writes it back as PNG; the two steps'
// times and their peak memory above what the process held before.
int peakRun(const std::string& input, const std::string& output, int threads) {
  // The mark is lowered before the baseline is read, so that memory used earlier in start-up does
  // not count as the codec's peak.
  qs::bench::resetPeakResident();
  const std::size_t before = qs::bench::residentBytes();
  const auto t0 = std::chrono::steady_clock::now();
  // The image stays alive through the write, so its own pixels are part of the peak and of the
  // ratio to the image size.
  const Image image = qs::readImage(input);
  const auto t1 = std::chrono::steady_clock::now();
  qs::imageio::writePng(output, image, {.threads = threads});
  const auto t2 = std::chrono::steady_clock::now();
  // One peak covers both steps, since the mark is not reset between them.
  const double peak = double(qs::bench::peakResidentBytes() - before);
  std::printf("  threads %-4s decode %6.1f ms  encode+write %7.1f ms  peak %6.1f MB, %.2f x the image\n",
              qs::bench::threadsName(threads).c_str(), qs::bench::ms(t1 - t0), qs::bench::ms(t2 - t1),
              peak / 1e6, peak / double(image.pixels.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // The form in which this program starts itself for the large image. It is handled before
  // anything else, so the child makes no folder or scenes that would add to its memory.
  if (argc == 5 && std::string(argv[1]) == "--peak") return peakRun(argv[2], argv[3], std::atoi(argv[4]));
  // The process id keeps benchmarks running at the same time in separate folders.
  const fs::path dir = fs::temp_directory_path() / ("qs-codec-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<int> threadCounts;
  // atoi turns an argument that is not a number into 0, the automatic choice.
  for (int i = 1; i < argc; ++i) threadCounts.push_back(std::atoi(argv[i]));
  if (threadCounts.empty()) threadCounts = {1, 4, 8, 0};
  std::printf("hardware threads: %u, encoder threads auto: %d; median of %d runs\n",
              std::thread::hardware_concurrency(), qs::imageio::defaultEncodeThreads(), kRuns);

  const fs::path photoSource = fs::path(QS_BENCH_CORPUS) / "jpeg/testorig.jpg";
  // The scenes are built once, outside any timing, and shared by the measurements below.
  struct Scene {
    const char* name;
    Image image;
  } scenes[] = {{"game RGB", gameScene(3)},
                {"game RGBA", gameScene(4)},
                {"photo RGB", photoScene(photoSource.string())}};

  // Reused throughout: first for the timed writes, then for libpng's PNG, and at the end for the
  // output of the child processes.
  const std::string file = (dir / "out.png").string();
  for (const Scene& s : scenes) {
    // Encoded once more outside the timing to keep the bytes, whose size is the base of the
    // percentages: 900 bytes against 1000 prints as -10.00 %.
    const std::vector<std::uint8_t> reference = libpngEncode(s.image);
    const double libpngMs = medianMs([&] { libpngEncode(s.image); });
    std::printf("\n%s 1920x1080: libpng level 6 adaptive: %.1f ms, %zu bytes\n", s.name, libpngMs,
                reference.size());
    for (const int threads : threadCounts) {
      std::vector<std::uint8_t> ours;
      // Every run replaces the result, so the size printed is that of the last one.
      const Times encode = medianTimes([&] { ours = qs::imageio::encodePng(s.image, {.threads = threads}); });
      const Times write = medianTimes([&] { qs::imageio::writePng(file, s.image, {.threads = threads}); });
      std::printf(
          "  threads %-4s encodePng %5.1f ms (CPU %5.1f), %zu bytes (%+.2f %% vs libpng); "
          "encode+write to %s %5.1f ms (CPU %5.1f)\n",
          qs::bench::threadsName(threads).c_str(), encode.wall, encode.cpu, ours.size(),
          100.0 * (double(ours.size()) / double(reference.size()) - 1), dir.c_str(), write.wall, write.cpu);
    }

    // Replaces the file the timed writes left, so the decoding time does not depend on how our
    // encoder packed the pixels.
    writeBytes(file, reference);
    const double pngDecodeMs = medianMs([&] { qs::readImage(file); });
    std::printf("  readImage of libpng's PNG: %.1f ms\n", pngDecodeMs);
    // writeJpeg feeds three components per pixel, so the RGBA scene has no JPEG figure.
    if (s.image.channels == 3) {
      const std::string jpeg = (dir / "in.jpg").string();
      writeJpeg(jpeg, s.image);
      const double jpegMs = medianMs([&] { qs::readImage(jpeg); });
      std::printf("  readImage of a quality-90 JPEG (%ju bytes): %.1f ms\n",
                  std::uintmax_t(fs::file_size(jpeg)), jpegMs);
    }
  }
  std::printf("\nreadImage of the game scene as libpng writes each PNG colour type:\n");
  const struct {
    const char* name;
    int colorType;
  } types[] = {{"grey", PNG_COLOR_TYPE_GRAY},
               {"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA},
               {"RGB", PNG_COLOR_TYPE_RGB},
               {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA},
               {"palette", PNG_COLOR_TYPE_PALETTE}};
  for (const auto& t : types) {
    const std::string file = (dir / "type.png").string();
    // The same game scene serves every type, so the rows differ by colour type and not by subject.
    const std::vector<std::uint8_t> bytes = libpngEncodeAs(scenes[0].image, t.colorType);
    writeBytes(file, bytes);
    const double decodeMs = medianMs([&] { qs::readImage(file); });
    std::printf("  %-10s %8zu bytes: %.1f ms\n", t.name, bytes.size(), decodeMs);
  }

  // libpng writes the input, so that every version of the encoder reads the same file.
  const std::string big = (dir / "big.png").string();
  // Scene and encoded bytes are temporaries, released before the children start.
  writeBytes(big, libpngEncode(gameScene(3, 4)));
  std::printf(
      "\ngame RGB 7680x4320 (libpng's PNG, %ju bytes), in a fresh process each; peak: memory above the "
      "process's before it\n",
      std::uintmax_t(fs::file_size(big)));
  // The children run one after another, each overwriting the same output file. They print their
  // own lines, and runSelf flushes the heading above first.
  for (const int threads : threadCounts) qs::bench::runSelf({"--peak", big, file, std::to_string(threads)});

  // Setting the variable to anything, even to nothing, keeps the folder.
  if (std::getenv("QS_BENCH_KEEP") == nullptr) fs::remove_all(dir);
  return 0;
}
