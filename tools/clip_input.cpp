#include "tools/clip_input.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hostio/camera_frames.h"
#include "hostio/video_clip.h"

namespace tizo::tools {

std::unique_ptr<sim::FrameSource> open_clip(const std::string& path, bool as_is, std::string* error) {
  if (as_is) return sim::FrameSource::open(path, error);
  std::error_code ec;
  io::CameraFrames frames;
  if (std::filesystem::is_directory(path, ec)) {
    *error = io::read_image_folder(path, &frames);
    if (!error->empty()) return nullptr;
    return std::make_unique<sim::FrameSource>(std::move(frames), path);
  }
  if (!std::filesystem::exists(path, ec)) {
    *error = path + ": no such file or folder";
    return nullptr;
  }
  // A stream of the camera's own frames stays byte for byte what it is, so
  // runs on the sample clips replay as before.
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    *error = path + ": cannot be read";
    return nullptr;
  }
  frames = sim::split_mjpeg_stream(bytes);
  const bool camera_stream =
      !frames.empty() && bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8 &&
      std::all_of(frames.begin(), frames.end(), [](const auto& frame) { return io::is_camera_form(frame); });
  if (!camera_stream) {
    *error = io::read_video_clip(path, &frames);
    if (!error->empty()) return nullptr;
  }
  return std::make_unique<sim::FrameSource>(std::move(frames), path);
}

}  // namespace tizo::tools
