// Camera frames: which JPEG images are in the camera's own form, and the
// encoder that makes them from pictures.
#include "hostio/camera_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "media_support.h"
#include "tests/tools/test_files.h"

namespace {

namespace fs = std::filesystem;
using tizo::io::is_camera_form;

// A 160x120 picture with smooth gradients and a hard edge, as a camera sees.
std::vector<uint8_t> test_picture() {
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < 120; ++y) {
    for (uint32_t x = 0; x < 160; ++x) {
      rgb.push_back(static_cast<uint8_t>(x * 255 / 159));
      rgb.push_back(static_cast<uint8_t>(y * 2));
      rgb.push_back(x < 80 ? 200 : 30);
    }
  }
  return rgb;
}

// Finds the segment with this marker before the first scan; 0 when none.
size_t segment(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  for (size_t pos = 2; pos + 4 <= jpeg.size();) {
    if (jpeg[pos + 1] == marker) return pos;
    if (jpeg[pos + 1] == 0xDA) return 0;
    pos += 2 + (static_cast<size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
  }
  return 0;
}

TEST(CameraFrames, OnlyBaseline160x120ImagesWithoutTablesAreInTheCameraForm) {
  const tizo::test::ScratchDir dir("CameraFramesForm");
  // ffmpeg's own JPEG images carry their Huffman tables, here the standard
  // ones.
  const std::vector<uint8_t> with_tables = tizo::test::file_bytes(media_test::make_clip(
      dir.path(), {"-f", "lavfi", "-i", "testsrc=size=160x120", "-frames:v", "1", "-huffman", "default"},
      "tables.jpg"));
  const std::vector<uint8_t> larger = tizo::test::file_bytes(media_test::make_clip(
      dir.path(), {"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1"}, "larger.jpg"));
  ASSERT_NE(segment(with_tables, 0xC4), 0u);
  const std::vector<uint8_t> stripped = tizo::io::strip_huffman_tables(with_tables);
  std::vector<uint8_t> progressive = stripped;
  progressive[segment(progressive, 0xC0) + 1] = 0xC2;
  std::vector<uint8_t> headless(stripped.begin(), stripped.begin() + static_cast<long>(segment(stripped, 0xC0)) + 6);

  EXPECT_TRUE(is_camera_form(stripped));
  EXPECT_FALSE(is_camera_form(with_tables));
  EXPECT_FALSE(is_camera_form(tizo::io::strip_huffman_tables(larger)));
  EXPECT_FALSE(is_camera_form(progressive));
  EXPECT_FALSE(is_camera_form(headless));
  EXPECT_FALSE(is_camera_form({}));
  if (fs::exists(fs::path(TIZO_DATA_DIR) / "camera" / "frame-001.jpg")) {
    EXPECT_TRUE(is_camera_form(tizo::test::file_bytes(fs::path(TIZO_DATA_DIR) / "camera" / "frame-001.jpg")));
  }
  // Dropping the standard tables loses nothing: the console decodes both alike.
  EXPECT_EQ(media_test::decode_camera_frame(stripped), media_test::decode_camera_frame(with_tables));
  EXPECT_FALSE(media_test::decode_camera_frame(stripped).empty());
}

TEST(CameraFrames, TheEncoderMakesTheSameCameraFrameForTheSamePicture) {
  const std::vector<uint8_t> picture = test_picture();
  tizo::io::CameraFrameEncoder encoder;
  const tizo::Result<std::vector<uint8_t>> encoded = encoder.encode(picture);
  ASSERT_TRUE(encoded.ok()) << encoded.error;
  const std::vector<uint8_t>& frame = *encoded.value;
  EXPECT_TRUE(is_camera_form(frame));
  EXPECT_EQ(tizo::io::CameraFrameEncoder().encode(picture).value, frame);
  // The console sees the picture, up to the losses of JPEG.
  const std::vector<uint8_t> seen = media_test::decode_camera_frame(frame);
  ASSERT_EQ(seen.size(), picture.size());
  long total = 0;
  for (size_t i = 0; i < seen.size(); ++i) total += std::abs(seen[i] - picture[i]);
  EXPECT_LT(static_cast<double>(total) / static_cast<double>(seen.size()), 4.0);

  const tizo::Result<std::vector<uint8_t>> refused = encoder.encode(std::vector<uint8_t>(100));
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.error, "");
}

}  // namespace
