/*
 * Turns a clip path into a frame source at the camera's rate. With as_is the path goes through
 * FrameSource::open. Otherwise a folder is read as pictures, a file that begins with a JPEG marker
 * and splits into camera-form images is kept byte for byte, and any other file goes to
 * read_video_clip. at_rate resamples untimed picture lists into camera frames whenever fps differs
 * from the camera's.
 */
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
  // At the camera's own rate each picture is one camera frame, so the list passes through
  // unchanged.
  if (fps == io::kCameraFps) return pictures;
  const double n = static_cast<double>(pictures.size());
  const uint64_t count = io::camera_frames_in(static_cast<int64_t>(n * 1e6 / fps));
  io::CameraFrames frames;
  frames.reserve(count);
  for (uint64_t k = 0; k < count; ++k) {
    // shown is floor(k * fps / 30). At 15 fps, k = 0 and 1 show picture 0 and k = 2 and 3 show
    // picture 1, so each picture is held for two frames; min clamps any overshoot to the last
    // picture.
    const auto shown = static_cast<size_t>(static_cast<double>(k) * fps / io::kCameraFps);
    frames.push_back(pictures[std::min(shown, pictures.size() - 1)]);
  }
  return frames;
}

}  // namespace

tizo::Result<std::unique_ptr<sim::FrameSource>> open_clip(const std::string& path, bool as_is, double fps,
                                                          bool* untimed) {
  using Opened = tizo::Result<std::unique_ptr<sim::FrameSource>>;
  // 0 is taken as the camera's rate.
  if (fps == 0) fps = io::kCameraFps;
  *untimed = true;
  io::CameraFrames frames;
  if (as_is) {
    Opened images = sim::FrameSource::open(path);
    // Returns the open result directly on failure, or when no resampling is needed.
    if (!images.ok() || fps == io::kCameraFps) return images;
    const sim::FrameSource& source = **images.value;
    // Each image's bytes are copied because the new source owns its frames.
    for (size_t i = 0; i < source.size(); ++i) {
      const std::span<const uint8_t> image = source.frame(i);
      frames.emplace_back(image.begin(), image.end());
    }
    return tizo::success<std::unique_ptr<sim::FrameSource>>(
        std::make_unique<sim::FrameSource>(at_rate(std::move(frames), fps), path));
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    tizo::Result<io::CameraFrames> pictures = io::read_image_folder(path);
    if (!pictures.ok()) return tizo::failure<std::unique_ptr<sim::FrameSource>>(pictures.error);
    return tizo::success<std::unique_ptr<sim::FrameSource>>(
        std::make_unique<sim::FrameSource>(at_rate(std::move(*pictures.value), fps), path));
  }
  // ec is ignored here; an unreadable path is reported as missing.
  if (!std::filesystem::exists(path, ec)) {
    return tizo::failure<std::unique_ptr<sim::FrameSource>>(path + ": no such file or folder");
  }
  // A stream of the camera's own frames stays byte for byte what it is, so
  // runs on the sample clips replay as before.
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching end of file is expected, so only other stream failures count as errors.
  if (!in.good() && !in.eof()) {
    return tizo::failure<std::unique_ptr<sim::FrameSource>>(path + ": cannot be read");
  }
  frames = sim::split_mjpeg_stream(bytes);
  // FF D8 is the JPEG start-of-image marker. An empty split, or any image not in camera form,
  // sends the file to read_video_clip.
  const bool camera_stream =
      !frames.empty() && bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8 &&
      std::all_of(frames.begin(), frames.end(), [](const auto& frame) { return io::is_camera_form(frame); });
  if (camera_stream) {
    return tizo::success<std::unique_ptr<sim::FrameSource>>(
        std::make_unique<sim::FrameSource>(at_rate(std::move(frames), fps), path));
  }
  // fps and untimed go on to the decoder, which may replace the rate with the clip's own times.
  tizo::Result<io::CameraFrames> clip = io::read_video_clip(path, fps, untimed);
  if (!clip.ok()) return tizo::failure<std::unique_ptr<sim::FrameSource>>(clip.error);
  return tizo::success<std::unique_ptr<sim::FrameSource>>(
      std::make_unique<sim::FrameSource>(std::move(*clip.value), path));
}

}  // namespace tizo::tools
