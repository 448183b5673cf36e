// Helpers of the video tests: tiny clips made with the ffmpeg program from its
// test sources, a video's streams as ffprobe counts them, and camera frames
// decoded as the console decodes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace media_test {

// Runs `ffmpeg -v error -y ARGS... OUT` in dir; fails the test when it fails.
// Returns dir / out.
std::filesystem::path make_clip(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                const std::string& out);

struct VideoFacts {
  std::string codec;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t frames = 0;  // decoded, as ffprobe counts them
};

VideoFacts probe_video(const std::filesystem::path& file);

// The frame decoded by the console's decoder (tizo::io::JpegFrameDecoder):
// R, G, B bytes per pixel; empty when it does not decode to 160x120.
std::vector<uint8_t> decode_camera_frame(const std::vector<uint8_t>& jpeg);

}  // namespace media_test
