// The cross build's video I/O: none. Clips are taken as they are, and --video
// and --camera are refused (see clip_input.h, video_recording.h and
// camera_input.h).
#include "tools/camera_input.h"
#include "tools/clip_input.h"
#include "tools/video_recording.h"

namespace tizo::io {
class VideoWriter {};
class LiveCapture {};
}  // namespace tizo::io

namespace tizo::tools {

std::unique_ptr<sim::FrameSource> open_clip(const std::string& path, bool /*as_is*/, double fps, std::string* error,
                                            bool* untimed) {
  *untimed = true;
  if (fps != 0 && fps != 30) {
    *error = path + ": this tizo-sim was built without video I/O (the console's cross build), which --clip-fps needs";
    return nullptr;
  }
  return sim::FrameSource::open(path, error);
}

VideoRecording::VideoRecording() = default;
VideoRecording::~VideoRecording() = default;

std::string VideoRecording::open(const std::string& path, uint32_t /*scale*/) {
  return path + ": this tizo-sim was built without video I/O (the console's cross build)";
}

CameraInput::~CameraInput() = default;

std::unique_ptr<CameraInput> CameraInput::open(const std::string& device, const std::string& /*input_format*/,
                                               std::string* error) {
  *error = device + ": this tizo-sim was built without video I/O (the console's cross build)";
  return nullptr;
}

std::span<const uint8_t> CameraInput::frame(uint64_t i) const { return sim::FrameSource::frame(i); }

std::string CameraInput::save(const std::string& path) const { return path + ": no video I/O in this build"; }

void VideoRecording::record_until(uint64_t /*t_us*/) {}
void VideoRecording::on_tick(uint64_t /*t_us*/) {}
void VideoRecording::on_end(const sim::run::RunSummary& /*summary*/) {}

}  // namespace tizo::tools
