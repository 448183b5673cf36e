// The cross build's video I/O: none. Clips are taken as they are, and --video
// and --camera are refused (see clip_input.h, video_recording.h and
// camera_input.h).
#include "hostio/camera_frames.h"
#include "tools/camera_input.h"
#include "tools/clip_input.h"
#include "tools/video_recording.h"

namespace tizo::io {
// These are empty definitions, because this build has no video writer and no live capture to hold.
class VideoWriter {};
class LiveCapture {};
}  // namespace tizo::io

namespace tizo::tools {

// Every clip is marked untimed here. A rate that is not given (0), or that equals the camera's
// rate, goes straight to FrameSource::open; any other --clip-fps is refused, because this build
// cannot retime pictures. as_is is ignored.
tizo::Result<std::unique_ptr<sim::FrameSource>> open_clip(const std::string& path, bool /*as_is*/, double fps,
                                                          bool* untimed) {
  *untimed = true;
  if (fps != 0 && fps != io::kCameraFps) {
    return tizo::failure<std::unique_ptr<sim::FrameSource>>(
        path + ": this tizo-sim was built without video I/O (the console's cross build), which --clip-fps needs");
  }
  return sim::FrameSource::open(path);
}

VideoRecording::VideoRecording() = default;
VideoRecording::~VideoRecording() = default;

// open() always fails, so run_run stops at its --video check and the no-op observer methods below
// never see a run.
tizo::Result<void> VideoRecording::open(const std::string& path, uint32_t /*scale*/) {
  return tizo::failure<void>(path + ": this tizo-sim was built without video I/O (the console's cross build)");
}

CameraInput::~CameraInput() = default;

// Opening a camera always fails, so run_run rejects --camera before a run is built.
tizo::Result<std::unique_ptr<CameraInput>> CameraInput::open(const std::string& device,
                                                             const std::string& /*input_format*/) {
  return tizo::failure<std::unique_ptr<CameraInput>>(
      device + ": this tizo-sim was built without video I/O (the console's cross build)");
}

// Frames come straight from the base FrameSource.
std::span<const uint8_t> CameraInput::frame(uint64_t i) const { return sim::FrameSource::frame(i); }

tizo::Result<void> CameraInput::save(const std::string& path) const {
  return tizo::failure<void>(path + ": no video I/O in this build");
}

void VideoRecording::record_until(uint64_t /*t_us*/) {}
void VideoRecording::on_tick(uint64_t /*t_us*/) {}
void VideoRecording::on_end(const sim::run::RunSummary& /*summary*/) {}

}  // namespace tizo::tools
