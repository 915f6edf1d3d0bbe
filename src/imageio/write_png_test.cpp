/*
 * Checks the PNG writer from the finished file down to the compressed stream inside it. Generated
 * pictures are saved and read back, by libpng's simplified reader as well as by readImage, so that
 * an error shared by our own writer and reader would still show. Further tests join separately
 * compressed pieces with makeContinuable and let zlib read the result as one stream. The rest
 * concern the file system: a save that fails or is killed must keep the old file, and the folder
 * is listed afterwards to find leftovers.
 */
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include "imageio/codec_internal.h"
#include "imageio/image.h"
#include "killed_save.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using qs::Image;
using qs::ImageError;
using qs::writePng;
using qs::testing::ScratchDir;

namespace {

// Something like a screenshot: smooth gradients, flat areas, a noisy texture band.
Image makeImage(int width, int height, int channels, unsigned seed) {
  // The generator is seeded by the caller, so equal arguments give the same picture and a failure
  // can be repeated.
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.resize(std::size_t(width) * height * channels);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = image.row(y);
    for (int x = 0; x < width; ++x, p += channels) {
      // Rows come in bands of 8 and every third band is noisy: rows 8 to 15, 32 to 39 and so on. A
      // picture of 8 rows or fewer has no noise.
      const bool noisy = (y / 8) % 3 == 1;
      // Runs from 0 in the first column to 255 in the last; max keeps a picture one pixel wide
      // from dividing by zero.
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
      p[1] = static_cast<std::uint8_t>(noisy ? rng() : y);
      // Dropping the low four bits leaves flat tiles of 16 x 16 pixels.
      p[2] = static_cast<std::uint8_t>((x ^ y) & 0xf0);
      if (channels == 4) p[3] = static_cast<std::uint8_t>(noisy ? rng() : 255 - x);
    }
  }
  return image;
}

// Decodes with libpng's own simplified reader, independent of readImage.
Image readBackWithLibpng(const std::string& path, int channels) {
  png_image png{};
  // The simplified reader checks the version before anything else, and the other fields have to
  // start as zero.
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    ADD_FAILURE() << "libpng cannot open " << path << ": " << png.message;
    return {};
  }
  // At this point format still describes the file, so this checks that alpha was stored exactly
  // when the picture had it; the next line replaces it with the layout wanted for the output.
  EXPECT_EQ(png.format & PNG_FORMAT_FLAG_ALPHA, channels == 4 ? PNG_FORMAT_FLAG_ALPHA : 0u);
  png.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  Image image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.channels = channels;
  // PNG_IMAGE_SIZE depends on the format, so this has to follow the assignment above.
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 asks for rows packed without gaps, the layout Image uses.
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << "libpng cannot decode " << path << ": " << png.message;
  }
  png_image_free(&png);
  return image;
}

}  // namespace

TEST(WritePng, RoundTripsThroughLibpng) {
  ScratchDir scratch(false);
  const struct {
    // Includes a single pixel and very wide and very tall shapes, where the number of rows or the
    // length of a row is at its smallest.
    int width, height;
  } sizes[] = {{1, 1}, {3, 7}, {7, 3}, {2000, 2}, {2, 3000}, {640, 480}, {1023, 257}};
  for (const auto& size : sizes) {
    for (const int channels : {3, 4}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + "x" +
                   std::to_string(channels));
      const Image image = makeImage(size.width, size.height, channels, 7);
      writePng("out.png", image);
      const Image back = readBackWithLibpng("out.png", channels);
      EXPECT_EQ(back.width, image.width);
      EXPECT_EQ(back.height, image.height);
      EXPECT_TRUE(back.pixels == image.pixels);
      // Read with our own decoder too, so a failure shows whether the file is wrong or only one
      // reader's view of it.
      const Image ours = qs::readImage("out.png");
      EXPECT_EQ(ours.channels, channels);
      EXPECT_TRUE(ours.pixels == image.pixels);
    }
  }
}

TEST(WritePng, BandsJoinIntoOneValidStream) {
  // Many small bands on several threads, at every kind of compression libdeflate may pick:
  // stored blocks (level 0, noise), fixed and dynamic Huffman blocks.
  ScratchDir scratch(false);
  Image noise = makeImage(97, 61, 4, 11);
  // Each byte becomes the low byte of the first number from a generator seeded with it. This
  // breaks up the gradients and stays the same from run to run.
  for (auto& v : noise.pixels) v = std::uint8_t(std::mt19937(v)());
  const struct {
    const char* name;
    Image image;
  } images[] = {{"gradient rgb", makeImage(97, 61, 3, 9)}, {"noise rgba", noise}};
  for (const auto& [name, image] : images) {
    for (const int threads : {1, 3, 8}) {
      // A size of 1 is less than any row, which gives the shortest bands and the greatest number
      // of joins; 3000 bytes hold about ten rows of 97 * 3 bytes or seven of 97 * 4.
      for (const std::size_t bandBytes : {std::size_t{1}, std::size_t{3000}}) {
        for (const int level : {0, 1, 6, 12}) {
          SCOPED_TRACE(std::string(name) + " threads " + std::to_string(threads) + " band " +
                       std::to_string(bandBytes) + " level " + std::to_string(level));
          qs::imageio::PngEncodeOptions options;
          options.threads = threads;
          options.bandBytes = bandBytes;
          options.level = level;
          const std::vector<std::uint8_t> png = qs::imageio::encodePng(image, options);
          qs::testing::writeFile("bands.png", std::string(png.begin(), png.end()));
          EXPECT_TRUE(readBackWithLibpng("bands.png", image.channels).pixels == image.pixels);
        }
      }
    }
  }
}

TEST(WritePng, ContinuedStreamsJoinIntoOne) {
  // Each band is a raw deflate stream made to continue into the next. Streams of every kind
  // libdeflate makes (stored, fixed and dynamic blocks; empty, short and long inputs) joined
  // that way are one stream for zlib, holding all the bytes.
  std::mt19937 rng(1);
  // Makes data that leads the compressor to different block types: pure noise, runs of 300 equal
  // bytes, text of four letters, and noise alternating with nearly flat stretches every 2500
  // bytes.
  const auto piece = [&rng](std::size_t size, int kind) {
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i) {
      // Drawn even where the kind does not use it, so the later random sizes do not depend on the
      // kinds chosen.
      const std::uint8_t noise = std::uint8_t(rng());
      v[i] = kind == 0   ? noise
             : kind == 1 ? std::uint8_t(i / 300 * 7)
             : kind == 2 ? "abcd"[noise % 4]
                         : (i % 5000 < 2500 ? noise : std::uint8_t(i / 97));
    }
    return v;
  };
  // There are 13 levels and 4 kinds of data; as the two numbers share no factor, 52 rounds pair
  // each level with each kind once in every position.
  for (int round = 0; round < 52; ++round) {
    const int level = round % 13;
    SCOPED_TRACE("round " + std::to_string(round) + " level " + std::to_string(level));
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    std::vector<std::uint8_t> whole, joined;
    for (int part = 0; part < 3; ++part) {
      // Short inputs get fixed codes, empty ones a lone end of block.
      const std::size_t size = part == 1 && round % 4 == 0 ? 0 : rng() % (round % 3 == 0 ? 100 : 150000);
      const std::vector<std::uint8_t> data = piece(size, (round + part) % 4);
      // makeContinuable works in place and may lengthen the stream, hence the room beyond the
      // compressor's own bound.
      std::vector<std::uint8_t> stream(libdeflate_deflate_compress_bound(compressor, size) +
                                       qs::imageio::kContinuationBytes);
      std::size_t n =
          libdeflate_deflate_compress(compressor, data.data(), size, stream.data(), stream.size());
      // The compressor returns 0 if the output did not fit.
      ASSERT_GT(n, 0u);
      // The last piece is left as it is: its final block is what ends the joined stream.
      if (part < 2) n = qs::imageio::makeContinuable(stream.data(), n);
      joined.insert(joined.end(), stream.begin(), stream.begin() + std::ptrdiff_t(n));
      whole.insert(whole.end(), data.begin(), data.end());
    }
    libdeflate_free_compressor(compressor);
    z_stream z{};
    // Negative window bits mean raw deflate, with no zlib header or checksum, and 15 is the full
    // 32 KiB window.
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    // The spare byte lets a stream that yields too much show up as a longer result instead of just
    // filling the buffer.
    std::vector<std::uint8_t> out(whole.size() + 1);
    z.next_in = joined.data();
    z.avail_in = uInt(joined.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    // If an earlier piece still marked its last block as final, zlib would stop there and leave
    // input unread.
    EXPECT_EQ(z.total_in, joined.size());
    out.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_TRUE(out == whole);
  }
}

TEST(WritePng, BrokenStreamsAreNotContinued) {
  // Nothing is read past a stream's end, however it is broken.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  // Repeated text with a small change every 1000 bytes compresses well, so the good stream is not
  // just stored blocks.
  std::vector<std::uint8_t> text(20000);
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = "the quick brown fox "[i % 20] + std::uint8_t(i / 1000);
  std::vector<std::uint8_t> good(libdeflate_deflate_compress_bound(compressor, text.size()));
  good.resize(libdeflate_deflate_compress(compressor, text.data(), text.size(), good.data(), good.size()));
  libdeflate_free_compressor(compressor);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  // The first byte's lowest bit marks the final block and the next two give its type, so 0x07 is a
  // final block of the reserved type 3. 0x01 is a final stored block; its length 5 needs the
  // complement 0xfffa, stored as fa ff, which the first stored case lacks. The second has it but
  // only one of its five bytes.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"reserved block type", {0x07}},
      {"stored block with a bad length check", {0x01, 0x05, 0x00, 0x00, 0x00}},
      {"stored block longer than the stream", {0x01, 0x05, 0x00, 0xfa, 0xff, 'a'}},
      // Past the cut, the block's code reads the missing bytes as symbols, endlessly.
      {"cut in half",
       std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
      {"a byte after the end", trailing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> buffer = c.bytes;
    // Provides the working room makeContinuable needs, while the size passed below remains that of
    // the stream alone.
    buffer.resize(c.bytes.size() + qs::imageio::kContinuationBytes);
    EXPECT_THROW(qs::imageio::makeContinuable(buffer.data(), c.bytes.size()), ImageError);
  }
}

TEST(WritePng, ReplacesAnExistingFileAndLeavesNothingElse) {
  ScratchDir scratch(false);
  qs::testing::writeFile("out.png", "old contents");
  writePng("out.png", makeImage(5, 5, 3, 1));
  EXPECT_EQ(qs::readImage("out.png").width, 5);
  int files = 0;
  // Counts every entry, hidden ones included, so a temporary file left behind would be noticed.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++files;
  EXPECT_EQ(files, 2);  // out.png and the scratch folder's data/
}

TEST(WritePng, EveryNameTheFileSystemTakesCanBeSaved) {
  ScratchDir scratch(false);
  std::string cyrillic;
  // The letter takes two bytes in UTF-8, so this name has 125 * 2 + 4 = 254 bytes and the other
  // 251 + 4 = 255, the usual limit. A temporary name made by lengthening the target's would not
  // fit.
  for (int i = 0; i < 125; ++i) cyrillic += "Ж";
  for (const std::string& name : {std::string(251, 'n') + ".png", cyrillic + ".png"}) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    ASSERT_GE(name.size(), 254u);
    writePng(name, makeImage(4, 4, 3, 1));
    EXPECT_EQ(qs::readImage(name).width, 4);
    writePng(name, makeImage(5, 5, 3, 1));  // and replaced
    EXPECT_EQ(qs::readImage(name).width, 5);
  }
}

#ifndef _WIN32  // killedDuringSave forks; files_test.cpp has the Windows form
TEST(WritePng, AKilledSaveKeepsTheTargetAndLeavesOnlyAHiddenFileTheNextSaveRemoves) {
  ScratchDir scratch(false);
  fs::create_directory("out");
  writePng("out/killed.png", makeImage(3, 3, 3, 1));
  const std::string before = qs::testing::readFile("out/killed.png");
  const int signal =
      qs::testing::killedDuringSave([] { writePng("out/killed.png", makeImage(64, 64, 4, 2)); });
  // This signal is sent for passing the file size limit, so it shows that the process died while
  // writing and not before or after.
  ASSERT_EQ(signal, SIGXFSZ);
  EXPECT_EQ(qs::testing::readFile("out/killed.png"), before);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("out")) names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 2u);
  // A folder is listed in no fixed order, so the leftover may be either name.
  const std::string left = names[0] == "killed.png" ? names[1] : names[0];
  EXPECT_EQ(left[0], '.') << left << " is hidden";

  // Saves under another name in the same folder, which shows that the cleanup does not depend on
  // the target being the same.
  writePng("out/next.png", makeImage(2, 2, 3, 1));
  EXPECT_FALSE(fs::exists("out/" + left));
  EXPECT_EQ(qs::testing::readFile("out/killed.png"), before);
  EXPECT_EQ(qs::readImage("out/next.png").width, 2);
}
#endif

TEST(WritePng, FailuresThrowAndWriteNothing) {
  ScratchDir scratch(false);
  // A folder stands where the file should go, so the save cannot put its result in place.
  fs::create_directory("folder.png");
  Image twoChannels = makeImage(4, 4, 3, 1);
  twoChannels.channels = 2;
  // One byte short of width * height * channels, which must be noticed before the encoder reads
  // past the end.
  Image short_ = makeImage(4, 4, 3, 1);
  short_.pixels.pop_back();
  const struct {
    const char* path;
    Image image;
    bool notFound;
  } cases[] = {
      {"missing/out.png", makeImage(4, 4, 3, 1), true},
      {"folder.png", makeImage(4, 4, 3, 1), false},
      {"two.png", twoChannels, false},
      {"short.png", short_, false},
      {"empty.png", Image{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      writePng(c.path, c.image);
      ADD_FAILURE() << "written";
    } catch (const ImageError& e) {
      // Only the missing folder counts as not found; bad pictures and a target that is a folder
      // are errors of another kind.
      EXPECT_EQ(e.notFound(), c.notFound) << e.what();
    }
  }
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++entries;
  EXPECT_EQ(entries, 2);  // data/ and folder.png/, no partial files
}

#ifndef _WIN32  // the file size limit stands for a full disk
TEST(WritePng, AWriteThatFailsPartWayLeavesTheOldFile) {
  // Bands reach the file while later ones are still being encoded; a write that fails in the
  // middle (the file size limit here, as on a full disk) leaves no partial file behind.
  ScratchDir scratch(false);
  qs::testing::writeFile("out.png", "old contents");
  Image noise = makeImage(1100, 500, 3, 3);
  std::mt19937 rng(3);
  // Noise hardly compresses, so the 1,650,000 bytes of pixels make a file far larger than the 64
  // KiB limit set below.
  for (auto& v : noise.pixels) v = std::uint8_t(rng());
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered; the hard one stays, so the process can raise it again
  // afterwards.
  small.rlim_cur = 64 << 10;
  // By default this signal ends the process. When it is ignored, the write returns the error EFBIG
  // instead, which the message below must contain.
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  try {
    writePng("out.png", noise);
    ADD_FAILURE() << "written";
  } catch (const ImageError& e) {
    EXPECT_FALSE(e.notFound());
    EXPECT_EQ(std::string(e.what()), "cannot write image \"out.png\": " + std::string(std::strerror(EFBIG)));
  }
  // Put back before anything else is written, as the limit holds for the whole process and would
  // affect later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(qs::testing::readFile("out.png"), "old contents");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++files;
  EXPECT_EQ(files, 2);  // out.png and the scratch folder's data/
}
#endif
