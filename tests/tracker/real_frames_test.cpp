// The capture loop on real camera footage: every box it reports is the one
// the host analysis finds in the same decoded frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hostio/analyze_frame.h"
#include "hostio/jpeg_frame.h"
#include "tests/tracker/tracker_harness.h"

namespace {

using test_support::TrackerHarness;

class RealFrames : public ::testing::TestWithParam<const char*> {};

TEST_P(RealFrames, EveryBoxMatchesTheAnalysisOfItsDecodedFrame) {
  const std::string data = test_support::data_dir();
  if (data.empty()) {
    GTEST_SKIP() << "sample data missing: run scripts/setup";
  }
  tizo::Result<std::unique_ptr<sim::FrameSource>> opened = sim::FrameSource::open(data + "/" + GetParam());
  ASSERT_TRUE(opened.ok()) << opened.error;
  std::unique_ptr<sim::FrameSource> source = std::move(*opened.value);
  const size_t clip_length = source->size();
  TrackerHarness h(std::move(source));
  ASSERT_TRUE(h.create_and_start());
  // Run past the end of the clip so that it starts again.
  h.run_frames(clip_length + 10, 20000000);

  tizo::io::JpegFrameDecoder decoder;
  std::vector<uint32_t> pixels(160 * 128);
  auto expected = std::make_unique<tizo::io::FrameAnalysis>();
  size_t with_skin = 0;
  for (const test_support::CompletedFrame& frame : h.frames()) {
    ASSERT_GE(frame.clip_frame, 0);
    const auto jpeg = h.rig().source().frame(static_cast<uint64_t>(frame.clip_frame));
    ASSERT_TRUE(decoder.decode(jpeg, pixels.data(), 160, 160, 128).ok());
    tizo::io::analyze_frame(pixels.data(), {}, *expected);
    EXPECT_EQ(frame.box.left, expected->box.left) << "clip frame " << frame.clip_frame;
    EXPECT_EQ(frame.box.right, expected->box.right) << "clip frame " << frame.clip_frame;
    EXPECT_EQ(frame.box.top, expected->box.top) << "clip frame " << frame.clip_frame;
    EXPECT_EQ(frame.box.bottom, expected->box.bottom) << "clip frame " << frame.clip_frame;
    with_skin += frame.box.right > frame.box.left ? 1 : 0;
  }
  // The footage shows a face: most frames must find it.
  EXPECT_GT(with_skin, h.frames().size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Clips, RealFrames, ::testing::Values("camera-clip.mjpeg", "astronaut-clip.mjpeg"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           return std::string(param_info.param).substr(0, std::string(param_info.param).find('-'));
                         });

}  // namespace
