// The video writer: the file decodes back to the pictures' count and size, in
// either format and scale; bad paths are refused when the file is opened.
#include "hostio/video_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "media_support.h"
#include "tests/tools/test_files.h"

namespace {

namespace fs = std::filesystem;

// 45 pictures of 480x272 in each case; the upper-case RUN.MP4 checks that the extension still
// picks H.264, and scale 2 doubles both sides.
TEST(VideoWriter, TheFileHoldsEveryPictureAtItsScale) {
  const tizo::test::ScratchDir dir("VideoWriterFormats");
  const struct {
    const char* file;
    uint32_t scale;
    const char* codec;
  } cases[] = {{"run.mp4", 1, "h264"}, {"run.webm", 2, "vp9"}, {"RUN.MP4", 2, "h264"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    tizo::io::VideoWriter writer;
    ASSERT_EQ(writer.open((dir / c.file).string(), 480, 272, c.scale, 30).error, "");
    for (uint32_t i = 0; i < 45; ++i) {
      // Each picture is a flat grey of i × 5 (0 up to 220), with three bytes per pixel.
      ASSERT_EQ(writer.write(std::vector<uint8_t>(480 * 272 * 3, static_cast<uint8_t>(i * 5))).error, "");
    }
    // finish comes before probing; until then the file need not be complete.
    ASSERT_EQ(writer.finish().error, "");
    const media_test::VideoFacts facts = media_test::probe_video(dir / c.file);
    EXPECT_EQ(facts.codec, c.codec);
    EXPECT_EQ(facts.width, 480 * c.scale);
    EXPECT_EQ(facts.height, 272 * c.scale);
    EXPECT_EQ(facts.frames, 45u);
  }
}

TEST(VideoWriter, BadPathsAreRefusedBeforeAnythingIsRecorded) {
  const tizo::test::ScratchDir dir("VideoWriterBad");
  const struct {
    fs::path path;
    const char* message;
  } cases[] = {
      {dir / "run.avi", "must end in .mp4 (H.264) or .webm (VP9)"},
      {dir / "run", "must end in .mp4 (H.264) or .webm (VP9)"},
      {dir / "no-such-folder" / "run.mp4", "cannot be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    tizo::io::VideoWriter writer;
    // open alone must refuse: the error begins with "path: " and names the cause.
    const std::string error = writer.open(c.path.string(), 480, 272, 1, 30).error;
    EXPECT_EQ(error.rfind(c.path.string() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // No file may be left behind by a refused open.
    EXPECT_FALSE(fs::exists(c.path));
  }
}

}  // namespace
