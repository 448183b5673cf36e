/*
 * Runs the ffmpeg and ffprobe programs through run_tool inside a given folder, and decodes JPEG
 * frames with the console's JpegFrameDecoder into plain RGB bytes. make_clip wraps the caller's
 * arguments between fixed leading flags and the output name, probe_video turns ffprobe's key=value
 * lines into VideoFacts, and decode_camera_frame accepts only a 160x120 result. A failing tool is
 * recorded as a non-fatal test failure, so callers still get back a path or default facts and the
 * test carries on.
 */
#include "media_support.h"

#include <gtest/gtest.h>

#include <sstream>

#include "hostio/jpeg_frame.h"
#include "tests/tools/test_files.h"

namespace media_test {

std::filesystem::path make_clip(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                const std::string& out) {
  // "-y" lets ffmpeg overwrite an existing output without asking, so a rerun in the same scratch
  // folder cannot stall on a prompt.
  std::vector<std::string> all = {"-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(out);
  const tizo::test::ToolRun run = tizo::test::run_tool(dir, TIZO_FFMPEG, all);
  // EXPECT rather than ASSERT: the test goes on, and the returned path may then name a file that
  // was never made.
  EXPECT_EQ(run.status, 0) << "ffmpeg failed making " << out << ": " << run.err;
  return dir / out;
}

VideoFacts probe_video(const std::filesystem::path& file) {
  // -count_frames makes ffprobe decode the first video stream to count its frames, and
  // noprint_wrappers prints bare key=value lines, which the loop below splits at the first '='.
  const tizo::test::ToolRun run = tizo::test::run_tool(
      file.parent_path(), TIZO_FFPROBE,
      {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
       "stream=codec_name,width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", file.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  VideoFacts facts;
  std::istringstream lines(run.out);
  // Lines without '=' and unknown keys are skipped; a key that never appears leaves its field
  // empty or zero. std::stoul throws on a value with no leading digits.
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "codec_name") facts.codec = value;
    if (key == "width") facts.width = static_cast<uint32_t>(std::stoul(value));
    if (key == "height") facts.height = static_cast<uint32_t>(std::stoul(value));
    if (key == "nb_read_frames") facts.frames = std::stoull(value);
  }
  return facts;
}

std::vector<uint8_t> decode_camera_frame(const std::vector<uint8_t>& jpeg) {
  // Room for 128 rows of 160 words; a frame that decodes to any other size than 160x120 is turned
  // away after decoding.
  std::vector<uint32_t> words(160 * 128);
  tizo::io::JpegFrameDecoder decoder;
  const tizo::io::JpegDecodeResult result = decoder.decode(jpeg, words.data(), 160, 160, 128);
  if (result.status != tizo::io::JpegStatus::ok || result.width != 160 || result.height != 120) return {};
  std::vector<uint8_t> rgb;
  // Only the first 120 rows are read. Each word holds R in its low byte, then G, then B, and its
  // top byte is dropped: 0x00302010 gives R 0x10, G 0x20, B 0x30.
  for (size_t i = 0; i < 160 * 120; ++i) {
    rgb.push_back(static_cast<uint8_t>(words[i]));
    rgb.push_back(static_cast<uint8_t>(words[i] >> 8));
    rgb.push_back(static_cast<uint8_t>(words[i] >> 16));
  }
  return rgb;
}

}  // namespace media_test
