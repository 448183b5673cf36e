#include "tools/clip_input.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hostio/camera_frames.h"
#include "hostio/video_clip.h"

namespace tizo::tools {

namespace {

// Pictures without times, one after another at fps a second, on the camera's
// clock: camera frame k (at k/30 s) shows the last picture begun by then.
io::CameraFrames at_rate(io::CameraFrames pictures, double fps) {
  if (fps == io::kCameraFps) return pictures;
  const double n = static_cast<double>(pictures.size());
  const uint64_t count = io::camera_frames_in(static_cast<int64_t>(n * 1e6 / fps));
  io::CameraFrames frames;
  frames.reserve(count);
  for (uint64_t k = 0; k < count; ++k) {
    const auto shown = static_cast<size_t>(static_cast<double>(k) * fps / io::kCameraFps);
    frames.push_back(pictures[std::min(shown, pictures.size() - 1)]);
  }
  return frames;
}

}  // namespace

std::unique_ptr<sim::FrameSource> open_clip(const std::string& path, bool as_is, double fps, std::string* error,
                                            bool* untimed) {
  if (fps == 0) fps = io::kCameraFps;
  *untimed = true;
  io::CameraFrames frames;
  if (as_is) {
    std::unique_ptr<sim::FrameSource> images = sim::FrameSource::open(path, error);
    if (images == nullptr || fps == io::kCameraFps) return images;
    for (size_t i = 0; i < images->size(); ++i) {
      const std::span<const uint8_t> image = images->frame(i);
      frames.emplace_back(image.begin(), image.end());
    }
    return std::make_unique<sim::FrameSource>(at_rate(std::move(frames), fps), path);
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = io::read_image_folder(path, &frames);
    if (!error->empty()) return nullptr;
    return std::make_unique<sim::FrameSource>(at_rate(std::move(frames), fps), path);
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
  if (camera_stream) return std::make_unique<sim::FrameSource>(at_rate(std::move(frames), fps), path);
  *error = io::read_video_clip(path, &frames, fps, untimed);
  if (!error->empty()) return nullptr;
  return std::make_unique<sim::FrameSource>(std::move(frames), path);
}

}  // namespace tizo::tools
