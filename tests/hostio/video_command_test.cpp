// tizo-sim run with video: any clip in, the console's refusals explained
// under --clip-as-is, the screen recorded with --video, a webcam (a file
// standing in for it) replayed from what it delivered, bad input refused
// before the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media_support.h"
#include "tests/tools/test_files.h"

namespace {

namespace fs = std::filesystem;
using tizo::test::ToolRun;

// Each test gets a scratch folder named after itself, and tizo-sim runs inside it, so relative
// names such as "run.mp4" land there.
class VideoCommandTest : public testing::Test {
 protected:
  ToolRun tizo_sim(const std::vector<std::string>& args) const {
    return tizo::test::run_tool(dir_, TIZO_SIM_PATH, args);
  }
  // The frame lines of the run's trace.
  std::vector<nlohmann::json> frames(const fs::path& out) const {
    // Reads trace.jsonl one JSON object per line; a missing file gives no lines, while a malformed
    // line makes parse throw.
    std::vector<nlohmann::json> lines;
    std::ifstream in(out / "trace.jsonl");
    for (std::string line; std::getline(in, line);) {
      nlohmann::json json = nlohmann::json::parse(line);
      if (json["type"] == "frame") lines.push_back(json);
    }
    return lines;
  }

  // Declared before dir_ so it is built first; dir_ refers into it and lives exactly as long as
  // it.
  const tizo::test::ScratchDir scratch_{testing::UnitTest::GetInstance()->current_test_info()->name()};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(VideoCommandTest, ALargerMotionJpegClipIsConvertedAndAsIsItsRefusalsAreExplained) {
  const fs::path clip = media_test::make_clip(
      dir_, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "1", "-f", "mjpeg"}, "clip.mjpeg");
  const ToolRun converted = tizo_sim({"run", "--clip", clip.string(), "--seconds", "9", "--out", "converted"});
  ASSERT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(converted.out.find("refused"), std::string::npos) << converted.out;
  // A raw stream keeps no times: its 30 pictures play at the camera's rate.
  EXPECT_NE(converted.out.find("clip.mjpeg (30 frames; its pictures keep no times, so they play at 30 a second)"),
            std::string::npos)
      << converted.out;
  const auto taken = frames(dir_ / "converted");
  ASSERT_FALSE(taken.empty());
  // Every frame line must report the console's decoder as having decoded the converted frame.
  for (const auto& frame : taken) ASSERT_TRUE(frame["decoded"].get<bool>()) << frame;

  // --clip-as-is hands the 320x240 frames over unchanged, so the console's decoder must refuse
  // each one.
  const ToolRun as_is =
      tizo_sim({"run", "--clip", clip.string(), "--clip-as-is", "--seconds", "9", "--out", "as-is"});
  ASSERT_EQ(as_is.status, 0) << as_is.err;
  const auto refused = frames(dir_ / "as-is");
  ASSERT_FALSE(refused.empty());
  for (const auto& frame : refused) ASSERT_FALSE(frame["decoded"].get<bool>()) << frame;
  // With n frame lines in the trace, the summary must show n both as the refused total and as the
  // count too large, so every refusal is for size.
  const std::string n = std::to_string(refused.size());
  EXPECT_NE(as_is.out.find("refused        " + n + " frames by the console's decoder (" + n +
                           " larger than the decoder's 160x128)"),
            std::string::npos)
      << as_is.out;
}

// --clip-fps sets the rate of pictures without times, and is refused where
// it would change nothing.
TEST_F(VideoCommandTest, AClipRateIsTakenForPicturesWithoutTimesOnly) {
  const auto one_second = [](const char* format) {
    return std::vector<std::string>{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "1",
                                    "-c:v", "mjpeg", "-f", format};
  };
  const fs::path raw = media_test::make_clip(dir_, one_second("mjpeg"), "raw.mjpeg");
  const fs::path timed = media_test::make_clip(dir_, one_second("avi"), "timed.avi");
  // 30 untimed pictures at 15 a second: each shown twice, 60 frames.
  const ToolRun slow =
      tizo_sim({"run", "--clip", raw.string(), "--clip-fps", "15", "--seconds", "1", "--out", "slow"});
  ASSERT_EQ(slow.status, 0) << slow.err;
  EXPECT_NE(slow.out.find("raw.mjpeg (60 frames; its pictures keep no times, so they play at 15 a second)"),
            std::string::npos)
      << slow.out;
  const ToolRun refused =
      tizo_sim({"run", "--clip", timed.string(), "--clip-fps", "15", "--seconds", "1", "--out", "timed"});
  // Status 2 marks a refusal before the run; the empty trace below shows no frame ran.
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--clip-fps: " + timed.string() + " keeps the times of its pictures"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(tizo::test::file_text(dir_ / "timed" / "trace.jsonl"), "");
}

TEST_F(VideoCommandTest, TheVideoHoldsThirtyFramesPerConsoleSecondAtItsScale) {
  const struct {
    const char* file;
    const char* scale;
    const char* seconds;
    uint32_t width;
    uint64_t frames;
  } cases[] = {{"run.mp4", "1", "2", 480, 60}, {"run.webm", "2", "1.5", 960, 45}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ToolRun run = tizo_sim({"run", "--seconds", c.seconds, "--video", c.file, "--video-scale", c.scale});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("video          ") + c.file), std::string::npos) << run.out;
    const media_test::VideoFacts facts = media_test::probe_video(dir_ / c.file);
    EXPECT_EQ(facts.width, c.width);
    EXPECT_EQ(facts.height, c.width * 272 / 480);
    EXPECT_EQ(facts.frames, c.frames);
  }
}

TEST_F(VideoCommandTest, BadVideoInputIsNamedAndNothingRuns) {
  std::ofstream(dir_ / "garbage.mov") << "no video here";
  const struct {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {
      {{"--video", "run.avi"}, "run.avi"},
      {{"--video", "missing/run.mp4"}, "missing/run.mp4"},
      {{"--video", "run.mp4", "--video-scale", "3"}, "--video-scale"},
      {{"--clip", "garbage.mov"}, "garbage.mov"},
      {{"--camera", "/dev/no-such-video"}, "--camera /dev/no-such-video: cannot be opened"},
      {{"--camera", "garbage.mov", "--camera-format", "mov"}, "--camera garbage.mov: "},
      {{"--camera", "/dev/no-such-video", "--clip", "garbage.mov"}, "--camera: give either a camera or a clip"},
      {{"--camera", "/dev/no-such-video", "--clip-fps", "15"}, "--clip-fps: a camera delivers at its own rate"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].named);
    // A separate output folder per case, so one case's trace cannot stand in for another's.
    const std::string out = "out-" + std::to_string(i);
    std::vector<std::string> args = {"run", "--seconds", "1", "--out", out};
    args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
    const ToolRun run = tizo_sim(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(cases[i].named), std::string::npos) << run.err;
    // The output folder may be made (the video may go into it), but nothing
    // ran into it.
    EXPECT_EQ(tizo::test::file_text(dir_ / out / "trace.jsonl"), "") << "the run went ahead";
  }
}

// Three seconds of 640x480 VP8 in Matroska, given to --camera as if it were a device.
TEST_F(VideoCommandTest, AWebcamRunIsSavedAndItsClipReplaysIt) {
  // A file stands in for the device: it is read live, at its own pace.
  const fs::path webcam = media_test::make_clip(
      dir_, {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=30", "-t", "3", "-c:v", "libvpx"}, "webcam.mkv");
  // The host build keeps to the wall clock even under the sanitizers, which
  // slow the emulated processor below real time on a busy machine.
  const ToolRun live = tizo_sim({"run", "--camera", webcam.string(), "--camera-format", "matroska", "--seconds",
                                 "8.5", "--mode", "game", "--out", "live", "--host-build"});
  ASSERT_EQ(live.status, 0) << live.err;
  EXPECT_NE(live.out.find("the seed alone does not replay this run"), std::string::npos) << live.out;
  // A summary figure that begins with 8 after "s in all," shows 8.5 console seconds took that long
  // in real time.
  EXPECT_NE(live.out.find(" s in all, 8."), std::string::npos) << "a camera runs in real time\n" << live.out;
  // The live run saves what its camera delivered into its output folder.
  const fs::path saved = dir_ / "live" / "camera.mjpeg";
  ASSERT_TRUE(fs::exists(saved));

  const ToolRun replay =
      tizo_sim({"run", "--clip", saved.string(), "--seconds", "8.5", "--mode", "game", "--out", "replay", "--host-build"});
  ASSERT_EQ(replay.status, 0) << replay.err;
  const auto live_frames = frames(dir_ / "live");
  ASSERT_FALSE(live_frames.empty());
  // Replaying the saved clip with the same seconds and mode must give a trace identical byte for
  // byte.
  EXPECT_EQ(tizo::test::file_text(dir_ / "replay" / "trace.jsonl"),
            tizo::test::file_text(dir_ / "live" / "trace.jsonl"));
}

}  // namespace
