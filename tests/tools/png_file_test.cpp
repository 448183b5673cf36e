// PNG reading of every colour type into 8-bit RGB, writing, and refusals.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"
#include "hostio/png_file.h"

namespace {

namespace fs = std::filesystem;
using tizo::io::PngPixels;
using tizo::io::PngStatus;
using tizo::io::read_png_rgb;
using tizo::test::PngFixture;

// One read case: name serves as both the file name and the test name suffix, fixture is written
// with libpng, and expected_rgb lists three bytes per pixel in row order.
struct ReadCase {
  std::string name;
  PngFixture fixture;
  std::vector<uint8_t> expected_rgb;  // 8-bit R, G, B per pixel
};

class PngReadTest : public testing::TestWithParam<ReadCase> {};

// Each case writes its fixture into a per-test scratch folder, reads it back through read_png_rgb
// and compares width, height and every RGB byte exactly; a failed read prints the reader's detail
// text.
TEST_P(PngReadTest, ConvertsToEightBitRgbAsStored) {
  const tizo::test::ScratchDir scratch("png");
  const ReadCase& p = GetParam();
  const fs::path path = scratch / (p.name + ".png");
  ASSERT_TRUE(tizo::test::write_png_fixture(path, p.fixture));
  // The 1000 x 1000 limit is far above every fixture, so no case here can come back too_large.
  const auto result = read_png_rgb(tizo::test::file_bytes(path), 1000, 1000);
  ASSERT_EQ(result.status, PngStatus::ok) << result.detail;
  EXPECT_EQ(result.width, p.fixture.width);
  EXPECT_EQ(result.height, p.fixture.height);
  EXPECT_EQ(result.rgb, p.expected_rgb);
}

// Little-endian 16-bit samples, as the fixture writer takes them.
std::vector<uint8_t> samples16(std::initializer_list<uint16_t> values) {
  // Low byte first: 0xABCD gives CD AB. The fixture writer turns on png_set_swap for 16-bit rows,
  // so the file holds AB CD and Rgb16 expects 0xAB.
  std::vector<uint8_t> bytes;
  for (uint16_t v : values) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  return bytes;
}

// Worked cases: Gray1's byte 0b10100000 is eight pixels 1,0,1,0,0,0,0,0, each 1 scaled to 255.
// Gray4's 0x5F is high nibble first, 5 x 17 = 85, then 15 x 17 = 255. Palette4's bytes 0x12, 0x00
// hold indices 1, 2, 0, picking entries (200,150,120), (1,2,3), (9,8,7); their alpha values 0 and
// 128 leave the colours alone. InterlacedRgb must come back in plain row order.
INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngReadTest,
    testing::Values(
        ReadCase{"Rgb8", {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {1, 2, 3, 250, 251, 252}},
                 {1, 2, 3, 250, 251, 252}},
        // Alpha is dropped, not composited: the colour stays as stored.
        ReadCase{"RgbaDropsAlpha",
                 {2, 1, PNG_COLOR_TYPE_RGBA, 8, false, {}, {}, {10, 20, 30, 0, 200, 150, 120, 128}},
                 {10, 20, 30, 200, 150, 120}},
        ReadCase{"Gray8", {3, 1, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, {0, 77, 255}},
                 {0, 0, 0, 77, 77, 77, 255, 255, 255}},
        ReadCase{"GrayAlpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, {}, {90, 0, 180, 255}},
                 {90, 90, 90, 180, 180, 180}},
        // Low bit depths scale to the full 8-bit range.
        ReadCase{"Gray1", {8, 1, PNG_COLOR_TYPE_GRAY, 1, false, {}, {}, {0b10100000}},
                 {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        ReadCase{"Gray4", {2, 1, PNG_COLOR_TYPE_GRAY, 4, false, {}, {}, {0x5F}}, {85, 85, 85, 255, 255, 255}},
        // 16-bit samples keep their high byte.
        ReadCase{"Rgb16",
                 {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {}, {}, samples16({0xABCD, 0x00FF, 0xFF00})},
                 {0xAB, 0x00, 0xFF}},
        ReadCase{"Palette4WithTransparency",
                 {3, 1, PNG_COLOR_TYPE_PALETTE, 4, false, {9, 8, 7, 200, 150, 120, 1, 2, 3}, {0, 128},
                  {0x12, 0x00}},
                 {200, 150, 120, 1, 2, 3, 9, 8, 7}},
        ReadCase{"InterlacedRgb",
                 {3, 3, PNG_COLOR_TYPE_RGB, 8, true, {}, {},
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}},
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}}),
    [](const testing::TestParamInfo<ReadCase>& param_info) { return param_info.param.name; });

// One valid 4 x 4 PNG is written, then damaged in memory in two ways.
TEST(PngReadTest, RefusesWhatIsNotAWholePng) {
  const tizo::test::ScratchDir scratch("png");
  std::vector<uint8_t> rgb(4 * 4 * 3, 100);
  const fs::path path = scratch / "small.png";
  ASSERT_TRUE(tizo::test::write_rgb_png(path, 4, 4, rgb));
  const std::vector<uint8_t> good = tizo::test::file_bytes(path);

  // Nothing at all and a JPEG start both give not_png rather than corrupt, since neither begins
  // with the PNG signature.
  EXPECT_EQ(read_png_rgb({}, 100, 100).status, PngStatus::not_png);
  const std::vector<uint8_t> jpeg_start = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'};
  EXPECT_EQ(read_png_rgb(jpeg_start, 100, 100).status, PngStatus::not_png);

  // Half the file keeps a valid start, so the cut is reported as corrupt, with a message and with
  // no partial pixels.
  const std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const auto cut = read_png_rgb(truncated, 100, 100);
  EXPECT_EQ(cut.status, PngStatus::corrupt);
  EXPECT_FALSE(cut.detail.empty());
  EXPECT_TRUE(cut.rgb.empty());

  std::vector<uint8_t> bad_crc = good;
  bad_crc[29] ^= 0x01;  // last byte of the header chunk's CRC
  // One flipped bit inside the header chunk's CRC is enough for corrupt.
  const auto crc = read_png_rgb(bad_crc, 100, 100);
  EXPECT_EQ(crc.status, PngStatus::corrupt);
  EXPECT_FALSE(crc.detail.empty());
}

// A 320 x 240 image against a 160 x 120 limit is too_large, yet width and height are still filled
// in and no pixels are decoded.
TEST(PngReadTest, TooLargeReportsSizeWithoutPixels) {
  const tizo::test::ScratchDir scratch("png");
  const fs::path path = scratch / "wide.png";
  ASSERT_TRUE(tizo::test::write_rgb_png(path, 320, 240, std::vector<uint8_t>(320 * 240 * 3, 7)));
  const auto result = read_png_rgb(tizo::test::file_bytes(path), 160, 120);
  EXPECT_EQ(result.status, PngStatus::too_large);
  EXPECT_EQ(result.width, 320u);
  EXPECT_EQ(result.height, 240u);
  EXPECT_TRUE(result.rgb.empty());
}

TEST(PngWriteTest, GrayAndRgbRoundTrip) {
  const tizo::test::ScratchDir scratch("png");
  // The casts wrap i * 7 and i * 13 + 5 into 0..255, so the patterns cover many byte values across
  // the image.
  std::vector<uint8_t> gray(160 * 120), rgb(160 * 120 * 3);
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 13 + 5);

  const fs::path gray_path = scratch / "gray.png", rgb_path = scratch / "rgb.png";
  // write_png signals success with an empty error string.
  ASSERT_EQ(tizo::io::write_png(gray_path, gray, 160, 120, PngPixels::gray8).error, "");
  ASSERT_EQ(tizo::io::write_png(rgb_path, rgb, 160, 120, PngPixels::rgb8).error, "");

  const auto gray_back = read_png_rgb(tizo::test::file_bytes(gray_path), 160, 120);
  ASSERT_EQ(gray_back.status, PngStatus::ok);
  // A gray image reads back with each sample copied into R, G and B.
  for (size_t i = 0; i < gray.size(); ++i) {
    ASSERT_EQ(gray_back.rgb[i * 3], gray[i]);
    ASSERT_EQ(gray_back.rgb[i * 3 + 1], gray[i]);
    ASSERT_EQ(gray_back.rgb[i * 3 + 2], gray[i]);
  }
  EXPECT_EQ(read_png_rgb(tizo::test::file_bytes(rgb_path), 160, 120).rgb, rgb);
}

TEST(PngWriteTest, FailuresComeBackAsMessages) {
  const tizo::test::ScratchDir scratch("png");
  const std::vector<uint8_t> gray(16, 0);
  // The parent folder does not exist, and the error text has to name the path.
  const std::string no_folder = tizo::io::write_png(scratch / "missing" / "x.png", gray, 4, 4, PngPixels::gray8).error;
  EXPECT_NE(no_folder.find("missing/x.png"), std::string::npos) << no_folder;
  // Sixteen bytes is one byte per pixel for 4 x 4, short of the 48 that rgb8 needs, so this must
  // fail too.
  EXPECT_NE(tizo::io::write_png(scratch / "short.png", gray, 4, 4, PngPixels::rgb8).error, "");
}

}  // namespace
