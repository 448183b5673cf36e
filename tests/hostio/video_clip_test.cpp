// Clips and folders of every kind as the camera delivers them: 160x120
// table-less frames at 30 a second, by the clip's own times; the camera's own
// frames byte for byte; bad inputs named.
#include "hostio/video_clip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "hostio/camera_frames.h"
#include "media_support.h"
#include "tests/tools/test_files.h"

namespace {

namespace fs = std::filesystem;
using tizo::io::CameraFrames;

// The frames of a read that must succeed; none, and a failure, otherwise.
CameraFrames frames_of(tizo::Result<CameraFrames> read) {
  // EXPECT logs read.error and lets the test go on; an empty result then fails the caller's own
  // size checks instead of dereferencing a missing value.
  EXPECT_TRUE(read.ok()) << read.error;
  return read.ok() ? std::move(*read.value) : CameraFrames{};
}

// Root of the fetched sample data; tests that need its files check they exist first.
const fs::path kData = TIZO_DATA_DIR;

// One row of the clip table: ffmpeg input and codec arguments, and an output name whose extension
// picks the container.
struct ClipKind {
  const char* name;
  std::vector<std::string> ffmpeg_args;
  const char* file;
  size_t frames;  // at 30 a second over the clip's length
};

TEST(VideoClip, EveryKindOfClipGivesTableLessCameraFramesAtThirtyASecond) {
  const tizo::test::ScratchDir dir("VideoClipKinds");
  // Builds generator arguments, e.g. ("320x240", "25", "1") gives -f lavfi -i
  // testsrc=size=320x240:rate=25 -t 1.
  const auto testsrc = [](const char* size, const char* rate, const char* seconds) {
    return std::vector<std::string>{"-f", "lavfi", "-i",
                                    std::string("testsrc=size=") + size + ":rate=" + rate, "-t", seconds};
  };
  // Takes args by value, so each kind extends its own copy of the base list.
  const auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };
  // Each one-second clip gives 30 frames whatever its rate (25, 30, 60 or 24); 10 fps for 2 s
  // gives 2 × 30 = 60; only the raw stream keeps its own picture count of 25.
  const std::vector<ClipKind> kinds = {
      {"H.264 in mp4, 25 fps", with(testsrc("320x240", "25", "1"), {"-c:v", "libx264", "-pix_fmt", "yuv420p"}),
       "h264.mp4", 30},
      {"VP8 in mkv, 30 fps, 16:9", with(testsrc("640x360", "30", "1"), {"-c:v", "libvpx"}), "vp8.mkv", 30},
      {"VP9 in webm, 60 fps", with(testsrc("320x240", "60", "1"), {"-c:v", "libvpx-vp9"}), "vp9.webm", 30},
      {"MPEG-4 in mov, 10 fps for 2 s", with(testsrc("352x288", "10", "2"), {"-c:v", "mpeg4"}), "mpeg4.mov", 60},
      {"Motion-JPEG in avi, 24 fps", with(testsrc("320x240", "24", "1"), {"-c:v", "mjpeg"}), "mjpeg.avi", 30},
      // A raw stream keeps no times: its 25 pictures play at the camera's 30
      // a second (FFmpeg's own guess would be 25, a run 20% slow).
      {"raw Motion-JPEG 320x240", with(testsrc("320x240", "25", "1"), {"-f", "mjpeg"}), "raw.mjpeg", 25},
  };
  for (const ClipKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const fs::path clip = media_test::make_clip(dir.path(), kind.ffmpeg_args, kind.file);
    const CameraFrames frames = frames_of(tizo::io::read_video_clip(clip.string()));
    EXPECT_EQ(frames.size(), kind.frames);
    for (const auto& frame : frames) {
      // An ASSERT leaves the whole test, so the kinds after a bad frame are not tried.
      ASSERT_TRUE(tizo::io::is_camera_form(frame));
      ASSERT_FALSE(media_test::decode_camera_frame(frame).empty());
    }
    // The same clip gives the same bytes: a seed replays a run.
    const CameraFrames again = frames_of(tizo::io::read_video_clip(clip.string()));
    // Compares every frame byte for byte between two reads of one file.
    EXPECT_TRUE(again == frames);
  }
}

// A clip without times of its own plays at the rate the user gives; one with
// times keeps them whatever the rate given.
TEST(VideoClip, AnUntimedClipPlaysAtTheRateGivenATimedOneAtItsOwn) {
  const tizo::test::ScratchDir dir("VideoClipRates");
  // 30 pictures a second for one second, with the container chosen by the trailing -f FORMAT.
  const auto thirty_pictures = [](const char* format) {
    return std::vector<std::string>{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "1", "-f", format};
  };
  const fs::path raw = media_test::make_clip(dir.path(), thirty_pictures("mjpeg"), "raw.mjpeg");
  std::vector<std::string> avi_args = thirty_pictures("avi");
  // Inserting two places before the end keeps the codec ahead of "-f avi", the last two arguments.
  avi_args.insert(avi_args.end() - 2, {"-c:v", "mjpeg"});
  const fs::path avi = media_test::make_clip(dir.path(), avi_args, "timed.avi");
  struct Case {
    const fs::path* clip;
    double fps;
    size_t frames;
    bool untimed;
  };
  // A raw clip's 30 pictures at 30 a second give 30 frames, at 15 each picture shows twice (60),
  // at 60 every other one is kept (15); the AVI keeps its own 30 a second, so 15 changes nothing
  // and gives 30.
  for (const Case& c : {Case{&raw, 30, 30, true}, Case{&raw, 15, 60, true}, Case{&raw, 60, 15, true},
                        Case{&avi, 15, 30, false}}) {
    SCOPED_TRACE(c.clip->filename().string() + " at " + std::to_string(c.fps));
    // Starts opposite to the expected answer, so the check proves read_video_clip wrote it.
    bool untimed = !c.untimed;
    const CameraFrames frames = frames_of(tizo::io::read_video_clip(c.clip->string(), c.fps, &untimed));
    EXPECT_EQ(frames.size(), c.frames);
    EXPECT_EQ(untimed, c.untimed);
  }
}

TEST(VideoClip, PicturesAreRepeatedOrDroppedByTheirTimes) {
  const tizo::test::ScratchDir dir("VideoClipTimes");
  // testsrc's gradient scrolls, so every picture differs from the one before.
  const fs::path slow = media_test::make_clip(
      dir.path(), {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "1", "-c:v", "libx264"}, "slow.mp4");
  // 10 pictures a second onto 30 frames a second: each picture fills three frames in a row.
  CameraFrames frames = frames_of(tizo::io::read_video_clip(slow.string()));
  ASSERT_EQ(frames.size(), 30u);
  for (size_t i = 0; i < 30; i += 3) {
    EXPECT_EQ(frames[i], frames[i + 1]) << i;
    EXPECT_EQ(frames[i], frames[i + 2]) << i;
    // The last group, at i = 27, has no following picture to differ from.
    if (i + 3 < 30) {
      EXPECT_NE(frames[i], frames[i + 3]) << i;
    }
  }
  const fs::path fast = media_test::make_clip(
      dir.path(), {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=60", "-t", "1", "-c:v", "libx264"}, "fast.mp4");
  // 60 pictures a second onto 30: every other picture is dropped, so no frame repeats.
  frames = frames_of(tizo::io::read_video_clip(fast.string()));
  EXPECT_EQ(frames.size(), 30u);
  // A set of 30 distinct byte vectors proves all 30 frames differ.
  EXPECT_EQ(std::set<std::vector<uint8_t>>(frames.begin(), frames.end()).size(), 30u);
}

TEST(VideoClip, TheCamerasOwnFramesPassThroughByteForByteOnTheClipsClock) {
  // GTEST_SKIP returns from the test at once when the sample clip is absent.
  if (!fs::exists(kData / "camera-clip.mjpeg")) GTEST_SKIP() << "the sample data has not been fetched";
  const tizo::test::ScratchDir dir("VideoClipPassThrough");
  // The sample clip in an AVI at 15 frames a second: every frame twice.
  const fs::path avi = media_test::make_clip(
      dir.path(), {"-framerate", "15", "-i", (kData / "camera-clip.mjpeg").string(), "-c", "copy"}, "camera.avi");
  const CameraFrames frames = frames_of(tizo::io::read_video_clip(avi.string()));
  // 68 pictures at 15 a second become 30 frames a second, each picture twice: 136 frames.
  ASSERT_EQ(frames.size(), 2u * 68);
  for (size_t i = 0; i < 68; ++i) {
    char name[32];
    // %03zu pads to three digits: frame-001.jpg through frame-068.jpg.
    std::snprintf(name, sizeof name, "frame-%03zu.jpg", i + 1);
    const std::vector<uint8_t> original = tizo::test::file_bytes(kData / "camera" / name);
    ASSERT_EQ(frames[2 * i], original) << name;
    ASSERT_EQ(frames[2 * i + 1], original) << name;
  }
}

TEST(VideoClip, APhoneVideosRotationIsHonoured) {
  const tizo::test::ScratchDir dir("VideoClipRotation");
  // Red on the left, blue on the right, stored with a quarter turn: upright,
  // FFmpeg's players show blue at the top and red at the bottom.
  const fs::path stored = media_test::make_clip(
      dir.path(),
      {"-filter_complex", "color=c=red:s=160x240:d=0.2[a];color=c=blue:s=160x240:d=0.2[b];[a][b]hstack",
       "-c:v", "libx264", "-pix_fmt", "yuv420p"},
      "stored.mp4");
  // Copies the stream with no new encoding and only adds the rotate=90 tag.
  const fs::path turned = media_test::make_clip(
      dir.path(), {"-i", stored.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"}, "turned.mp4");
  const CameraFrames frames = frames_of(tizo::io::read_video_clip(turned.string()));
  ASSERT_FALSE(frames.empty());
  const std::vector<uint8_t> rgb = media_test::decode_camera_frame(frames[0]);
  ASSERT_FALSE(rgb.empty());
  // Points at the R byte of pixel (x, y) in 160-wide RGB rows, so [0] is red and [2] is blue; (80,
  // 10) sits at byte (10 × 160 + 80) × 3 = 5040.
  const auto pixel = [&](uint32_t x, uint32_t y) { return &rgb[(static_cast<size_t>(y) * 160 + x) * 3]; };
  // x = 80 is the middle column, y = 10 near the top and y = 110 near the bottom of 120 rows.
  EXPECT_GT(pixel(80, 10)[2], 200);  // blue at the top
  EXPECT_LT(pixel(80, 10)[0], 60);
  EXPECT_GT(pixel(80, 110)[0], 200);  // red at the bottom
  EXPECT_LT(pixel(80, 110)[2], 60);
}

TEST(VideoClip, AFolderGivesOneFramePerPicture) {
  const tizo::test::ScratchDir dir("VideoClipFolder");
  const fs::path folder = dir / "pictures";
  fs::create_directories(folder);
  media_test::make_clip(folder, {"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1"}, "a.png");
  // Larger sizes and an upper-case extension; ffmpeg picks the picture format from the extension.
  media_test::make_clip(folder, {"-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1"}, "b.JPG");
  media_test::make_clip(folder, {"-f", "lavfi", "-i", "testsrc=size=160x120", "-frames:v", "1", "-huffman", "default"},
                        "tables.jpg");
  // Bytes already in camera form: 160x120, baseline, with no Huffman tables.
  const std::vector<uint8_t> camera =
      tizo::io::strip_huffman_tables(tizo::test::file_bytes(folder / "tables.jpg"));
  fs::remove(folder / "tables.jpg");
  // c.jpeg gets the stripped bytes; notes.txt is not a picture and must not add a frame.
  std::ofstream(folder / "c.jpeg", std::ios::binary)
      .write(reinterpret_cast<const char*>(camera.data()), static_cast<std::streamsize>(camera.size()));
  std::ofstream(folder / "notes.txt") << "not a picture";

  const CameraFrames frames = frames_of(tizo::io::read_image_folder(folder.string()));
  // The test expects name order, so c.jpeg comes last and, already in camera form, must come
  // through unchanged.
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& frame : frames) EXPECT_TRUE(tizo::io::is_camera_form(frame));
  EXPECT_EQ(frames[2], camera);
}

TEST(VideoClip, BadInputsAreNamed) {
  const tizo::test::ScratchDir dir("VideoClipBad");
  std::ofstream(dir / "garbage.mp4") << "this is no video at all";
  std::ofstream(dir / "empty.mkv");
  // A file holding only an audio stream.
  media_test::make_clip(dir.path(), {"-f", "lavfi", "-i", "sine=duration=0.3", "-c:a", "aac"}, "sound.mp4");
  // An AVI whose video codec tag no decoder knows.
  std::string avi = tizo::test::file_text(media_test::make_clip(
      dir.path(), {"-f", "lavfi", "-i", "testsrc=size=64x48", "-t", "0.2", "-c:v", "mjpeg"}, "unknown.avi"));
  // Replaces every "MJPG" in the file, the codec tag among them; searching on from at cannot find
  // the inserted "QQQQ" again.
  for (size_t at = avi.find("MJPG"); at != std::string::npos; at = avi.find("MJPG", at)) avi.replace(at, 4, "QQQQ");
  std::ofstream(dir / "unknown.avi", std::ios::binary) << avi;
  // -frames:v 0 makes a container that holds no picture.
  media_test::make_clip(dir.path(), {"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "0"}, "nothing.avi");
  fs::create_directories(dir / "no-pictures");
  std::ofstream(dir / "no-pictures" / "a.txt") << "x";
  fs::create_directories(dir / "broken-picture");
  std::ofstream(dir / "broken-picture" / "a.png") << "not a png";

  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"missing.mp4", "cannot be opened as a video"},
      {"garbage.mp4", "cannot be opened as a video"},
      {"empty.mkv", "cannot be opened as a video"},
      {"sound.mp4", "has no video stream"},
      {"unknown.avi", "cannot be decoded by this FFmpeg"},
      {"nothing.avi", "the clip has no picture"},
      {"no-pictures", "no .jpg, .jpeg or .png file in the folder"},
      {"broken-picture", "a.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path path = dir / c.path;
    // Folders go to read_image_folder; anything else, a missing path included, goes to
    // read_video_clip.
    const tizo::Result<CameraFrames> read = fs::is_directory(path) ? tizo::io::read_image_folder(path.string())
                                                                   : tizo::io::read_video_clip(path.string());
    EXPECT_FALSE(read.ok());
    const std::string& error = read.error;
    // rfind at position 0 returns 0 only when the error begins with the full path.
    EXPECT_EQ(error.rfind(path.string(), 0), 0u) << error;
    // For a broken picture, the message must name the file itself, a.png.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
