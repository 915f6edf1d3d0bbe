/*
 * Checks the image reader on whole PNG and JPEG files: the pixels it gives, the files it refuses
 * and the words it refuses them with. Good pictures are held against a table of sizes and
 * checksums, against libpng, or against values worked out in the test. PNG bytes have two routes,
 * a direct decoder that declines a file by returning an empty optional and one built on libpng,
 * and the two must agree wherever the direct one accepts. Tests that write files create a
 * ScratchDir first, because the names they use are relative.
 */
#include <gtest/gtest.h>
#include <png.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <zlib.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "imageio/codec_internal.h"
#include "imageio/image.h"
#include "memory_bound.h"
#include "scratch_dir.h"
#include "test_images.h"

namespace fs = std::filesystem;
using qs::Image;
using qs::ImageError;
using qs::readImage;
using qs::testing::readFile;
using qs::testing::ScratchDir;
using qs::testing::testDataDir;
using qs::testing::writeFile;

namespace {

fs::path corpus() { return testDataDir() / "corpus"; }

// One line of the table; the checksum covers the pixel bytes alone, so the size and channels have
// to be compared separately.
struct Expected {
  int width, height, channels;
  std::uint32_t crc;
};

// Sizes and pixel checksums made once with the reference imaging library
// (tools/imageio/make_expected.py).
std::map<std::string, Expected> loadExpected() {
  std::ifstream in(testDataDir() / "imageio_expected.txt");
  std::map<std::string, Expected> table;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with # carry no entry.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string path, crc;
    Expected e{};
    // A line with too few fields, or a number that does not parse, leaves crc empty; std::stoul
    // then throws, so a damaged table stops the test instead of adding a zero entry.
    fields >> path >> e.width >> e.height >> e.channels >> crc;
    e.crc = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
    // A path listed twice keeps its last line.
    table[path] = e;
  }
  return table;
}

std::uint32_t crcOf(const Image& image) {
  return static_cast<std::uint32_t>(crc32(0, image.pixels.data(), static_cast<uInt>(image.pixels.size())));
}

// Folders whose every file is broken on purpose: bad checksums or IHDR fields, a bad signature,
// a chunk longer than the file, Apple's altered variant.
bool brokenOnPurpose(const fs::path& rel) {
  // Only the innermost folder name counts, so the answer is the same for a path relative to the
  // data folder and for one relative to the corpus.
  const std::string folder = rel.parent_path().filename().string();
  if (folder == "corrupt" || folder == "iphone") return true;
  // The one file in this folder that is expected to open.
  return folder == "crashers" && rel.filename() != "empty_ancillary_chunks.png";
}

// Returns the refusal's text, or an empty string if the file opened; a caller searching for a
// phrase therefore fails in both the wrong-message and the no-refusal case. Exceptions other than
// ImageError pass through.
std::string messageOf(const std::string& path) {
  try {
    readImage(path);
  } catch (const ImageError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(ReadImage, EveryValidImageGivesTheReferencePixels) {
  // The public corpus, and our own JPEG fixtures (subsamplings, progressive, grey, CMYK).
  const auto expected = loadExpected();
  // A table that cannot be opened reads as empty, so its size is checked before anything is
  // compared with it.
  ASSERT_GT(expected.size(), 300u);
  int checked = 0;
  for (const char* folder : {"corpus", "imageio"}) {
    for (const auto& entry : fs::recursive_directory_iterator(testDataDir() / folder)) {
      const fs::path rel = fs::relative(entry.path(), testDataDir());
      const auto ext = rel.extension();
      // The extension is compared exactly: the table itself, folders and names such as .jpeg are
      // passed over.
      if (!entry.is_regular_file() || (ext != ".png" && ext != ".jpg") || brokenOnPurpose(rel)) continue;
      if (rel == "corpus/jpeg/monkey12.jpg") continue;  // 12-bit samples: refused below
      SCOPED_TRACE(rel.generic_string());
      Image image;
      ASSERT_NO_THROW(image = readImage(entry.path().string()));
      // The cast comes first so that the whole product is computed in std::size_t rather than int.
      EXPECT_EQ(image.pixels.size(), std::size_t(image.width) * image.height * image.channels);
      // The table's paths use forward slashes, which generic_string gives on every platform.
      const auto it = expected.find(rel.generic_string());
      if (it == expected.end()) {
        // Only files the reference library cannot open at all lack an entry; palette indices
        // past the palette are held against libpng below.
        if (rel.parent_path().filename() != "badpal") {
          EXPECT_EQ(rel, "corpus/testpngs/crashers/empty_ancillary_chunks.png");
        }
        continue;
      }
      EXPECT_EQ(image.width, it->second.width);
      EXPECT_EQ(image.height, it->second.height);
      EXPECT_EQ(image.channels, it->second.channels);
      EXPECT_EQ(crcOf(image), it->second.crc);
      ++checked;
    }
  }
  // Each file is visited once and each path is in the table once, so equal counts mean that no
  // entry was left without its file.
  EXPECT_EQ(checked, static_cast<int>(expected.size()));
}

TEST(ReadImage, TheDirectPngPathGivesWhatLibpngGivesAndTakesTheCommonFiles) {
  // Every PNG of tests/data, broken ones included, through both paths of the decoder.
  std::vector<std::string> direct;
  for (const auto& entry : fs::recursive_directory_iterator(testDataDir())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".png") continue;
    const fs::path rel = fs::relative(entry.path(), testDataDir());
    SCOPED_TRACE(rel.string());
    const std::string bytes = readFile(entry.path());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Stays empty if the direct path declines the file, and also if it throws; the loop then goes
    // on to the next file.
    std::optional<Image> fast;
    try {
      // Declining has to be done by the return value, since a throw would keep the caller from
      // turning to libpng.
      fast = qs::imageio::decodePngDirect(data, bytes.size());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the direct path threw: " << e.what();
    }
    if (!fast) continue;
    // Remembered so that the end of the test can tell a decoder that agrees with libpng from one
    // that agrees only because it declines everything.
    direct.push_back(rel.generic_string());
    Image slow;
    // A file the direct path accepts must be accepted by libpng too, so taking a broken PNG fails
    // here.
    ASSERT_NO_THROW(slow = qs::imageio::decodePngWithLibpng(data, bytes.size(), "x"));
    EXPECT_EQ((std::vector<int>{fast->width, fast->height, fast->channels}),
              (std::vector<int>{slow.width, slow.height, slow.channels}));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole pixel buffers.
    EXPECT_TRUE(fast->pixels == slow.pixels);
    EXPECT_EQ(fast->iccProfile, slow.iccProfile);
  }
  // The 8-bit, non-interlaced files without tRNS of each common colour type.
  for (const char* common :
       {"corpus/pngsuite/basn0g08.png", "corpus/pngsuite/basn2c08.png", "corpus/pngsuite/basn3p08.png",
        "corpus/pngsuite/basn4a08.png", "corpus/pngsuite/basn6a08.png", "corpus/jpeg/png/testorig.png",
        "corpus/testpngs/badpal/test-palette-8.png", "golden/input_rgba.png"})
    EXPECT_NE(std::find(direct.begin(), direct.end(), common), direct.end()) << common;
}

// A PNG chunk without its length and checksum, which pngOf works out again when it writes the
// file.
struct Chunk {
  std::string type, data;
};

// Splits a PNG into its chunks, dropping the stored checksums. Each chunk takes 12 bytes besides
// its data: 4 of length, 4 of type and 4 of checksum. IHDR, with 13 bytes of data, starts at 8, so
// the next chunk starts at 8 + 12 + 13 = 33.
std::vector<Chunk> chunksOf(const std::string& png) {
  std::vector<Chunk> chunks;
  // Starts past the 8-byte signature and stops when fewer than 12 bytes, the size of an empty
  // chunk, are left.
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    // The length is big-endian; each byte goes through uint8_t because a plain char of 0x80 or
    // more may be negative and would set all the higher bits.
    const std::size_t length = std::size_t(std::uint8_t(png[pos])) << 24 |
                               std::size_t(std::uint8_t(png[pos + 1])) << 16 |
                               std::size_t(std::uint8_t(png[pos + 2])) << 8 | std::uint8_t(png[pos + 3]);
    // The second substr ends at the end of the file if the length claims more, so the data may be
    // shorter than its length field said.
    chunks.push_back({png.substr(pos + 4, 4), png.substr(pos + 8, length)});
    pos += 12 + length;
  }
  return chunks;
}

// The file of these chunks, each with its right checksum unless its type is in `badCrc`.
std::string pngOf(const std::vector<Chunk>& chunks, const std::string& badCrc = "") {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // PNG stores its numbers with the high byte first.
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  for (const Chunk& c : chunks) {
    // A chunk's checksum covers its type and data but not its length.
    const std::string body = c.type + c.data;
    std::uint32_t crc =
        std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    // One flipped bit is enough to make the checksum wrong while the rest of the chunk stays
    // intact.
    if (c.type == badCrc) crc ^= 1;
    png += be32(std::uint32_t(c.data.size())) + body + be32(crc);
  }
  return png;
}

// What a decoder made of a file: its size, channels and pixels' checksum, or its refusal.
template <typename Decode>
std::string outcomeOf(Decode decode) {
  // Success and refusal both become text, such as "300x200x3 " followed by the checksum, so two
  // decoders can be compared with a single string comparison whichever way they went.
  try {
    const Image image = decode();
    return std::to_string(image.width) + "x" + std::to_string(image.height) + "x" +
           std::to_string(image.channels) + " " + std::to_string(crcOf(image));
  } catch (const ImageError& e) {
    return std::string("refused: ") + e.what();
  }
}

TEST(ReadImage, UnusualPngFilesAreLeftToLibpng) {
  // A screenshot-like file from our own writer (several IDAT chunks), then changed in ways a
  // plain file is not: each goes to libpng, which decodes or refuses it as before.
  Image shot;
  shot.width = 300;
  shot.height = 200;
  shot.channels = 3;
  shot.pixels.resize(300 * 200 * 3);
  // A row is 300 * 3 = 900 bytes, so i / 900 is the row number and shifts the pattern from row to
  // row. At i = 900 the value is 6300 % 251 + 1 = 26; sums over 255 wrap.
  for (std::size_t i = 0; i < shot.pixels.size(); ++i) shot.pixels[i] = std::uint8_t(i * 7 % 251 + i / 900);
  const std::string base = [&] {
    const auto bytes = qs::imageio::encodePng(shot, {1, 6, 64 << 10});
    return std::string(bytes.begin(), bytes.end());
  }();
  const std::vector<Chunk> chunks = chunksOf(base);
  // The case that inserts a chunk at index 3 needs this many IDAT chunks to land between two of
  // them.
  ASSERT_GE(std::count_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IDAT"; }), 3);
  // Each edit works on a fresh copy of the chunks, so the cases do not add up, and pngOf then
  // gives the changed chunks valid checksums unless the case asks for a bad one.
  const auto edited = [&](const std::function<void(std::vector<Chunk>&)>& edit,
                          const std::string& badCrc = "") {
    std::vector<Chunk> c = chunks;
    edit(c);
    return pngOf(c, badCrc);
  };
  // Needs a list that has an IDAT chunk. The reference points into the vector and holds only until
  // chunks are inserted or removed.
  const auto firstIdat = [](std::vector<Chunk>& c) -> Chunk& {
    return *std::find_if(c.begin(), c.end(), [](const Chunk& k) { return k.type == "IDAT"; });
  };
  // Index 1 is right after IHDR, which has to stay first. The chunk is captured by value because
  // the edit runs after this call has returned.
  const auto insertAt = [](std::size_t at, Chunk chunk) {
    return [at, chunk](std::vector<Chunk>& c) { c.insert(c.begin() + std::ptrdiff_t(at), chunk); };
  };
  // The field direct says whether the direct decoder takes the file; the text after it is a part
  // of what outcomeOf must report for libpng, be it a size or an error.
  const struct {
    const char* name;
    std::string file;
    bool direct;
    const char* libpng;  // what libpng makes of it
  } cases[] = {
      {"as written", base, true, "300x200x3"},
      {"an unknown ancillary chunk", edited(insertAt(1, {"prVt", "private"})), true, "300x200x3"},
      {"an ancillary chunk with a bad checksum",
       edited(insertAt(1, {"tEXt", std::string("a\0b", 3)}), "tEXt"), false, "300x200x3"},
      {"an unknown critical chunk", edited(insertAt(1, {"CRIT", "x"})), false, "unhandled critical chunk"},
      {"a chunk between the IDAT chunks", edited(insertAt(3, {"tEXt", std::string("a\0b", 3)})), false,
       "Not enough image data"},
      {"a transparent colour", edited(insertAt(1, {"tRNS", std::string("\0\1\0\2\0\3", 6)})), false,
       "300x200x4"},
      {"a palette in a grey file", edited([](std::vector<Chunk>& c) {
         // Byte 9 of IHDR is the colour type, after 4 bytes each of width and height and 1 of bit
         // depth. The rows were written as 1 + 900 bytes but are now read as 1 + 300, so later
         // filter bytes are taken from the middle of pixel data.
         c[0].data[9] = 0;  // grey
         c.insert(c.begin() + 1, {"PLTE", "abc"});
       }),
       false, "bad adaptive filter value"},
      {"a 4 KiB window on a larger image", edited([&](std::vector<Chunk>& c) {
         std::string& d = firstIdat(c).data;
         // The high half of the first zlib header byte gives the window size: 4 means 2^(4 + 8) =
         // 4096 bytes. Matches that reach further back become invalid.
         d[0] = 0x48;
         // The two header bytes, read as one big-endian number, must be a multiple of 31. Here
         // 0x48 * 256 = 18432 leaves 18, so the second byte is 13 and 18445 = 31 * 595; otherwise
         // the header itself would be refused.
         d[1] = char(31 - (0x48 * 256) % 31);
       }),
       false, "invalid distance too far back"},
      {"data after the zlib stream", edited([](std::vector<Chunk>& c) { c[c.size() - 2].data += "junk"; }),
       false, "300x200x3"},
      {"a bad filter type", edited([&](std::vector<Chunk>& c) {
         // An uncompressed (stored) first block makes the first row's filter byte easy to reach.
         Image tiny;
         tiny.width = 2;
         tiny.height = 1;
         tiny.channels = 3;
         tiny.pixels.assign(6, 9);
         const auto bytes = qs::imageio::encodePng(tiny, {1, 0, 0});
         // Replaces the whole list, so this case's file has nothing left of the large picture.
         c = chunksOf(std::string(bytes.begin(), bytes.end()));
         std::string& d = firstIdat(c).data;
         // The zlib header takes 2 bytes and a stored block's header 5, one with the block type
         // and four with the length and its complement. Index 7 is therefore the first row's
         // filter type, for which PNG defines only 0 to 4.
         d[2 + 5] = 7;  // after the zlib header and the stored block's header
       }),
       false, "bad adaptive filter value"},
      {"no IEND", base.substr(0, base.size() - 12), false, "truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.file.data());
    EXPECT_EQ(qs::imageio::decodePngDirect(data, c.file.size()).has_value(), c.direct);
    const std::string libpng =
        outcomeOf([&] { return qs::imageio::decodePngWithLibpng(data, c.file.size(), "x"); });
    EXPECT_NE(libpng.find(c.libpng), std::string::npos) << libpng;
    // The public entry must end exactly as libpng does, with the same pixels or the same message,
    // whether or not the direct path took the file.
    EXPECT_EQ(outcomeOf([&] { return qs::imageio::decodePng(data, c.file.size(), "x"); }), libpng);
  }
}

TEST(ReadImage, EveryBrokenCorpusImageIsRefusedWithAMessage) {
  int refused = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus())) {
    const fs::path rel = fs::relative(entry.path(), corpus());
    if (!entry.is_regular_file() || !brokenOnPurpose(rel)) continue;
    SCOPED_TRACE(rel.string());
    try {
      readImage(entry.path().string());
      ADD_FAILURE() << "opened";
    } catch (const ImageError& e) {
      // The file exists, so its refusal must not look like a missing file.
      EXPECT_FALSE(e.notFound());
      // The message has to name the file, as the caller may be opening many.
      EXPECT_NE(std::string(e.what()).find(entry.path().string()), std::string::npos) << e.what();
      ++refused;
    }
  }
  // The exact count also catches a corpus folder that is missing or was moved, for which the loop
  // would find nothing to check.
  EXPECT_EQ(refused, 14 + 7 + 22);  // corrupt, iphone, crashers
}

TEST(ReadImage, MessagesSayWhatIsWrong) {
  const struct {
    const char* file;
    const char* says;
  } cases[] = {
      {"pngsuite-full/corrupt/xs1n0g01.png", "not a PNG or JPEG file"},
      {"pngsuite-full/corrupt/xcsn0g01.png", "IDAT: CRC error"},
      {"pngsuite-full/corrupt/xd9n2c08.png", "Invalid IHDR data"},
      {"testpngs/crashers/badadler.png", "incorrect data check"},
      {"testpngs/crashers/huge_IDAT.png", "truncated"},
      {"jpeg/monkey12.jpg", "precision 12"},
  };
  for (const auto& c : cases) {
    // Looks for a phrase only, so the path and the other words of the message are free to change.
    const std::string message = messageOf((corpus() / c.file).string());
    EXPECT_NE(message.find(c.says), std::string::npos) << c.file << ": " << message;
  }
}

// The file as libpng itself draws it: palette and tRNS expanded by libpng, grey made RGB.
Image libpngExpanded(const std::string& bytes) {
  // Feeds libpng from memory. Reading starts at 8, past the signature, which goes together with
  // the png_set_sig_bytes call below; changing one without the other would misplace every chunk.
  struct Source {
    const std::string* bytes;
    std::size_t pos = 8;
  } source{&bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Image image;
  std::vector<png_bytep> rows;
  // Errors in libpng, the read function's "truncated" among them, jump back to this point. The
  // empty image returned here then fails the caller's comparison as well.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng refused the file";
    return {};
  }
  png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    // Compares with what is left instead of adding n to the position, so a huge n cannot wrap
    // round.
    if (s->bytes->size() - s->pos < n) png_error(p, "truncated");
    std::memcpy(out, s->bytes->data() + s->pos, n);
    s->pos += n;
  });
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  // Turns palette entries into RGB, tRNS into an alpha channel and grey of fewer than 8 bits into
  // 8 bits.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  // Applies the requested conversions to info; without it the channel count below would still be
  // that of the stored file, 1 for a palette image.
  png_read_update_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  image.channels = png_get_channels(png, info);
  image.pixels.resize(std::size_t(image.width) * image.height * image.channels);
  // The row pointers point into the pixel buffer, so they are taken only after it has its final
  // size.
  for (int y = 0; y < image.height; ++y) rows.push_back(image.row(y));
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

TEST(ReadImage, PaletteIndicesPastThePaletteAreOpaqueBlackAsLibpngDrawsThem) {
  ScratchDir scratch(false);
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  for (const auto& entry : fs::directory_iterator(corpus() / "testpngs/badpal"))
    files.emplace_back(entry.path().filename().string(), readFile(entry.path()));
  // The exact count keeps the test from passing on a folder that lost some of its files.
  ASSERT_EQ(files.size(), 9u);
  // With a tRNS chunk: an entry past the palette is opaque too.
  const std::string short8 = readFile(corpus() / "testpngs/badpal/small-palette-8.png");
  // The three bytes are the alpha values of palette entries 0, 1 and 2. The explicit length is
  // needed because the first of them is zero, which would otherwise end the string at once.
  files.emplace_back("small-palette-8 with tRNS",
                     qs::testing::withPngChunkAfter(short8, "PLTE", "tRNS", std::string("\x00\x40\x80", 3)));
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    writeFile("p.png", bytes);
    Image image;
    ASSERT_NO_THROW(image = readImage("p.png"));
    // The reference is decoded from the same bytes that were written to the file, so only the
    // decoders can differ.
    const Image reference = libpngExpanded(bytes);
    EXPECT_EQ((std::vector<int>{image.width, image.height, image.channels}),
              (std::vector<int>{reference.width, reference.height, reference.channels}));
    EXPECT_EQ(image.pixels, reference.pixels);
  }
  // Two pixels and a palette of one colour: the second pixel's index 1 is past the end.
  const Image two = readImage((corpus() / "testpngs/badpal/small-palette-1.png").string());
  // Two RGB pixels make 6 bytes; the iterators below rely on that.
  ASSERT_EQ(two.pixels.size(), 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(two.pixels.begin() + 3, two.pixels.end()),
            (std::vector<std::uint8_t>{0, 0, 0}));
  // The first pixel's index is inside the palette and its colour is not black, which shows that
  // the zeros of the second one do not come from a buffer left unfilled.
  EXPECT_NE(std::vector<std::uint8_t>(two.pixels.begin(), two.pixels.begin() + 3),
            (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(ReadImage, TruncatedFilesAreRefused) {
  ScratchDir scratch(false);
  const char* sources[] = {"pngsuite-full/primary/basn2c08.png", "pngsuite-full/primary/basi6a08.png",
                           "jpeg/testorig.jpg", "jpeg/png/vgl_5674_0098.png", "testpngs/pngbar.jpg"};
  for (const char* source : sources) {
    const std::string bytes = readFile(corpus() / source);
    // Half the file; and everything but the last byte (a PNG's IEND, a JPEG's EOI).
    for (const std::size_t keep : {bytes.size() / 2, bytes.size() - 1, std::size_t{9}}) {
      // Nine bytes still hold the full 8-byte PNG signature, so such a file is recognised as a PNG
      // and has to be refused for what follows.
      SCOPED_TRACE(std::string(source) + " cut to " + std::to_string(keep));
      // The extension says nothing about the format, so the decoder has to be chosen by the bytes
      // that remain.
      writeFile("cut.img", bytes.substr(0, keep));
      EXPECT_THROW(readImage("cut.img"), ImageError);
    }
  }
}

TEST(ReadImage, TheSignatureChoosesTheDecoderNotTheName) {
  ScratchDir scratch(false);
  fs::copy_file(corpus() / "jpeg/testorig.jpg", "photo.png");
  fs::copy_file(corpus() / "pngsuite-full/primary/basn2c08.png", "shot.jpg");
  fs::copy_file(corpus() / "pngsuite-full/primary/basn2c08.png", "no_extension");
  // The widths differ between the two sources, 227 and 32, so each check also shows which picture
  // was read.
  EXPECT_EQ(readImage("photo.png").width, 227);
  EXPECT_EQ(readImage("shot.jpg").width, 32);
  EXPECT_EQ(readImage("no_extension").width, 32);

  // These have no complete signature or nothing after it: one stops a byte short of PNG's eight,
  // another holds only the two bytes that start a JPEG.
  const struct {
    const char* name;
    std::string bytes;
  } neither[] = {
      {"text.png", "hello, this is not an image"},  {"empty.png", ""},
      {"gif.png", "GIF89a\x01\x00\x01\x00"},        {"almost.png", std::string("\x89PNG\r\n\x1a", 7)},
      {"soi_only.jpg", std::string("\xff\xd8", 2)},
  };
  for (const auto& n : neither) {
    writeFile(n.name, n.bytes);
    EXPECT_THROW(readImage(n.name), ImageError) << n.name;
  }
}

TEST(ReadImage, MissingFilesAreReportedAsNotFound) {
  ScratchDir scratch(false);
  fs::create_directory("folder");
  // Three ways to be missing: the file itself, the folder it should be in, and a file in a folder
  // that exists.
  for (const char* path : {"nothing.png", "no_folder/nothing.png", "folder/nothing.jpg"}) {
    try {
      readImage(path);
      ADD_FAILURE() << path;
    } catch (const ImageError& e) {
      EXPECT_TRUE(e.notFound()) << path;
    }
  }
  // Neither a folder nor a named pipe (a device on Windows) is a screenshot; the pipe must not
  // block the open.
#ifdef _WIN32
  const char* const refused[] = {"folder", "NUL"};
#else
  // Opening a named pipe for reading normally waits for a writer, and none ever comes here, so a
  // plain open would hang the test.
  ASSERT_EQ(mkfifo("pipe.png", 0600), 0);
  const char* const refused[] = {"folder", "pipe.png"};
#endif
  for (const char* path : refused) {
    try {
      readImage(path);
      ADD_FAILURE() << path << " opened";
    } catch (const ImageError& e) {
      // These paths exist, so the refusal has to be of another kind than for a missing file.
      EXPECT_FALSE(e.notFound()) << path;
    }
  }
}

// Writes four-channel samples as a JPEG stored in `space` (CMYK or YCCK), at full quality and
// resolution so only rounding separates the decoded picture from the samples.
static void writeFourChannelJpeg(const std::string& path, const std::vector<std::uint8_t>& samples, int width,
                                 int height, J_COLOR_SPACE space, bool adobeMarker) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The compressor keeps a pointer to err, which must therefore live as long as c.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FILE* f = std::fopen(path.c_str(), "wb");
  // ASSERT_NE returns from this function only, and the calling test goes on; it also requires the
  // function to return void.
  ASSERT_NE(f, nullptr);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 4;
  // Set before jpeg_set_defaults, which chooses its settings from the input colour space.
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, space);
  jpeg_set_quality(&c, 100, TRUE);
  for (int i = 0; i < c.num_components; ++i) {
    // Comes after jpeg_set_colorspace, which sets the sampling factors itself and would halve the
    // resolution of two YCCK channels.
    c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  }
  // Also has to follow jpeg_set_colorspace, which turns the marker on for both CMYK and YCCK.
  c.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  // The library advances next_scanline with each row written, which is what ends this loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(samples.data()) + c.next_scanline * width * 4;
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Writes out what is still buffered and the end marker, so it has to come before the file is
  // closed.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

TEST(ReadImage, CmykAndYcckJpegsComeBackAsRgb) {
  ScratchDir scratch(false);
  const int width = 40, height = 24;
  std::vector<std::uint8_t> samples(std::size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &samples[(std::size_t(y) * width + x) * 4];
      // With x up to 39 and y up to 23 the four formulas stay between 0 and 243 or 138 and 255, so
      // no sample wraps and neighbours differ little, which suits JPEG.
      p[0] = std::uint8_t(x * 6);
      p[1] = std::uint8_t(y * 10);
      p[2] = std::uint8_t(255 - x * 3);
      p[3] = std::uint8_t(128 + y * 5);
    }
  }
  // Adobe's files store inverted inks: a stored s means ink 255 - s, so red = s_c * s_k / 255.
  // Without the marker the samples are inks: red = (255 - c) * (255 - k) / 255.
  const struct {
    const char* name;
    J_COLOR_SPACE space;
    bool adobe;
  } cases[] = {{"cmyk-adobe.jpg", JCS_CMYK, true},
               {"ycck-adobe.jpg", JCS_YCCK, true},
               {"cmyk-plain.jpg", JCS_CMYK, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFourChannelJpeg(c.name, samples, width, height, c.space, c.adobe);
    const Image image = readImage(c.name);
    ASSERT_EQ(image.channels, 3);
    ASSERT_EQ(image.width, width);
    int worst = 0;
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
      const std::uint8_t* s = &samples[i * 4];
      for (int ch = 0; ch < 3; ++ch) {
        // For samples of 60 and 128, an Adobe file should give 60 * 128 / 255 = 30, and one
        // without the marker 195 * 127 / 255 = 97, so mixing up the two conventions shows clearly.
        const double ink = c.adobe ? s[ch] : 255 - s[ch];
        const double black = c.adobe ? s[3] : 255 - s[3];
        const int want = int(std::lround(ink * black / 255.0));
        worst = std::max(worst, std::abs(int(image.pixels[i * 3 + ch]) - want));
      }
    }
    // Leaves room for rounding in the transform and the colour conversion; taking the largest
    // error gives one failure per file instead of thousands.
    EXPECT_LE(worst, 6);
  }
}

TEST(ReadImage, OversizedImagesFailBeforeDecoding) {
  ScratchDir scratch(false);
  // PNGs whose IHDR claims 20000 x 20000 pixels, or one row of 2^31 - 1 RGBA pixels (8 GB),
  // with a valid CRC, and a JPEG whose frame header claims 65000 x 65000: all must fail on the
  // size, before anything as large as a row is allocated.
  const auto withSize = [](std::uint32_t width, std::uint32_t height, char colorType) {
    std::string png = readFile(corpus() / "pngsuite-full/primary/basn2c08.png");
    auto put32 = [&png](std::size_t at, std::uint32_t v) {
      // Writes the number high byte first, as PNG stores it.
      for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    // IHDR's data starts at 16, after the 8-byte signature, the length and the type: width at 16,
    // height at 20, bit depth at 24, colour type at 25.
    put32(16, width);
    put32(20, height);
    png[25] = colorType;
    // Must come after the other changes. The checksum covers 17 bytes, the 4 of the type at 12 and
    // the 13 of data, and is stored right after them at 29.
    put32(29, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17)));
    return png;
  };
  writeFile("huge.png", withSize(20000, 20000, 2));
  writeFile("wide.png", withSize(0x7fffffff, 1, 6));

  std::string jpeg = readFile(corpus() / "jpeg/testorig.jpg");
  const std::size_t sof = jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  // The marker is followed by 2 bytes of length and 1 of precision, which puts the height at
  // offset 5 and the width at offset 7.
  jpeg[sof + 5] = jpeg[sof + 7] = static_cast<char>(0xfd);  // height and width 65000 = 0xfde8
  jpeg[sof + 6] = jpeg[sof + 8] = static_cast<char>(0xe8);
  writeFile("huge.jpg", jpeg);

  for (const char* path : {"huge.png", "wide.png", "huge.jpg"}) {
    // With 1 GiB to work in, the pixels of any of these pictures would not fit. The number
    // returned by the callback is the result: 0 for the right refusal, 1 for an opened file, 2 for
    // any other refusal.
    const int status = qs::testing::runWithinAddressSpace(std::uint64_t{1} << 30, [path] {
      try {
        readImage(path);
        return 1;  // opened
      } catch (const ImageError& e) {
        // Both the flag and the text are checked, since a failed allocation might be reported as
        // an error too.
        const bool limit =
            std::string(e.what()).find("more than the limit of 178956970 pixels") != std::string::npos;
        if (!e.tooLarge() || !limit) std::fprintf(stderr, "%s\n", e.what());
        return e.tooLarge() && limit ? 0 : 2;
      }
    });
    EXPECT_EQ(status, 0) << path;
  }
}

TEST(ReadImage, ScanBombsAreRefusedAtOnce) {
  // A 4096 x 4096 picture whose AC scan comes 20,000 times: without a limit each repeat costs
  // a pass over the whole picture, some 40 s in all.
  ScratchDir scratch(false);
  const struct {
    bool consistent;
    const char* says;
  } cases[] = {{true, "more than 256 scans"}, {false, "Inconsistent progression sequence"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    writeFile("bomb.jpg", qs::testing::scanBombJpeg(4096, 4096, 20000, c.consistent));
    const auto start = std::chrono::steady_clock::now();
    const std::string message = messageOf("bomb.jpg");
    // A generous bound for slow machines that is still well under the time the full set of scans
    // would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(message.find("broken JPEG file (" + std::string(c.says)), std::string::npos) << message;
  }
  // A few repeats of a consistent scan stay within the limit and decode as any JPEG does.
  writeFile("few.jpg", qs::testing::scanBombJpeg(64, 32, 200, true));
  // Its 200 repeats stay below the limit of 256.
  const Image few = readImage("few.jpg");
  EXPECT_EQ((std::vector<int>{few.width, few.height, few.channels}), (std::vector<int>{64, 32, 3}));
  // JPEG shifts its samples by 128, so blocks whose coefficients are all zero decode to this
  // middle grey.
  EXPECT_EQ(few.pixels, std::vector<std::uint8_t>(64 * 32 * 3, 128));
}

TEST(ReadImage, PixelLimitBoundary) {
  // The limit is 178956970 pixels, reached exactly by 2 x 89478485. For near-squares, 13377 x
  // 13377 = 178944129 passes and 13377 x 13378 = 178957506 does not. An empty size passes because
  // this function looks only at the upper limit.
  const struct {
    std::uint64_t width, height;
    bool accepted;
  } cases[] = {
      {178956970, 1, true},  {178956971, 1, false}, {2, 89478485, true},   {2, 89478486, false},
      {13377, 13378, false}, {13377, 13377, true},  {65535, 65535, false}, {0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    if (c.accepted) {
      EXPECT_NO_THROW(qs::imageio::checkPixelLimit(c.width, c.height, "x"));
    } else {
      EXPECT_THROW(qs::imageio::checkPixelLimit(c.width, c.height, "x"), ImageError);
    }
  }
}
