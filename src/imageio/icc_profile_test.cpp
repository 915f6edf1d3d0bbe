// The screenshot's colour profile travels from the file read to the PNG written.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>

#include "imageio/image.h"
#include "scratch_dir.h"
#include "test_images.h"

namespace fs = std::filesystem;
using qs::Image;
using qs::readImage;
using qs::writePng;
using qs::testing::fakeIccProfile;
using qs::testing::iccpProfileOf;
using qs::testing::readFile;
using qs::testing::ScratchDir;
using qs::testing::writeFile;

namespace {

std::string profileOf(const Image& image) { return {image.iccProfile.begin(), image.iccProfile.end()}; }

// The profile libpng itself finds in a file (it checks the profile's header as it reads).
std::string libpngProfile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string profile;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    png_charp name = nullptr;
    int method = 0;
    png_bytep data = nullptr;
    png_uint_32 size = 0;
    if (png_get_iCCP(png, info, &name, &method, &data, &size) != 0)
      profile.assign(reinterpret_cast<const char*>(data), size);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return profile;
}

TEST(ColourProfile, PngAndJpegProfilesReachTheWrittenPngByteForByte) {
  ScratchDir scratch(false);
  // monkey16.png carries an sRGB profile; the JPEG's profile spans three segments,
  // whose first two come in the wrong order in the second file.
  const std::string srgb =
      iccpProfileOf(readFile(qs::testing::testDataDir() / "corpus/jpeg/png/monkey16.png"));
  ASSERT_EQ(srgb.size(), 3024u);
  const std::string large = fakeIccProfile(150'000, "RGB ");
  writeFile("profiled.jpg", qs::testing::jpegWithIccProfile(40, 30, large));
  writeFile("swapped.jpg", qs::testing::jpegWithIccProfile(40, 30, large, false, true));
  const struct {
    std::string input;
    const std::string& profile;
  } cases[] = {
      {(qs::testing::testDataDir() / "corpus/jpeg/png/monkey16.png").string(), srgb},
      {"profiled.jpg", large},
      {"swapped.jpg", large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Image in = readImage(c.input);
    EXPECT_EQ(profileOf(in), c.profile);
    writePng("out.png", in);
    EXPECT_EQ(iccpProfileOf(readFile("out.png")), c.profile);
    EXPECT_EQ(profileOf(readImage("out.png")), c.profile);
  }
  // libpng takes the chunk we write for a real profile.
  writePng("out.png", readImage(cases[0].input));
  EXPECT_EQ(libpngProfile("out.png"), srgb);
}

// An iCCP chunk's data: a name, compression method 0, the zlib stream.
std::string iccpData(const std::string& profile) {
  uLongf size = compressBound(static_cast<uLong>(profile.size()));
  std::string stream(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &size,
                      reinterpret_cast<const Bytef*>(profile.data()), static_cast<uLong>(profile.size()), 9),
            Z_OK);
  stream.resize(size);
  return std::string("name\0\0", 6) + stream;
}

TEST(ColourProfile, ProfilesThatCannotDescribeTheRgbPixelsOrAreDamagedAreLeftOut) {
  ScratchDir scratch(false);
  const std::string plain =
      readFile(qs::testing::testDataDir() / "corpus/pngsuite-full/primary/basn2c08.png");
  const auto withIccp = [&](const std::string& data) {
    return qs::testing::withPngChunkAfter(plain, "IHDR", "iCCP", data);
  };
  const std::string good = iccpData(fakeIccProfile(600, "RGB "));
  writeFile("good.png", withIccp(good));
  ASSERT_EQ(readImage("good.png").iccProfile.size(), 600u);  // what the cases below spoil

  std::string badCrc = withIccp(good);
  badCrc[8 + 25 + 8 + good.size()] ^= 1;  // after the signature, IHDR and the chunk's data
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"grey.jpg", qs::testing::jpegWithIccProfile(8, 8, fakeIccProfile(600, "GRAY"))},
      {"cmyk.jpg", qs::testing::jpegWithIccProfile(8, 8, fakeIccProfile(600, "CMYK"), true)},
      {"no-header.jpg", qs::testing::jpegWithIccProfile(8, 8, fakeIccProfile(100, "RGB "))},
      {"grey.png", withIccp(iccpData(fakeIccProfile(600, "GRAY")))},
      {"bad-crc.png", badCrc},
      {"cut-stream.png", withIccp(good.substr(0, good.size() - 6))},
      {"no-name.png", withIccp(good.substr(4))},
      {"none.png", plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(c.name, c.file);
    Image in;
    ASSERT_NO_THROW(in = readImage(c.name));
    EXPECT_TRUE(in.iccProfile.empty());
    writePng("out.png", in);
    EXPECT_EQ(readFile("out.png").find("iCCP"), std::string::npos);
  }
}

}  // namespace
