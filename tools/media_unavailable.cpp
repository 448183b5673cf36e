// The cross build's video I/O: none. Clips are taken as they are, and --video
// is refused (see clip_input.h and video_recording.h).
#include "tools/clip_input.h"
#include "tools/video_recording.h"

namespace tizo::hostio {
class VideoWriter {};
}  // namespace tizo::hostio

namespace tizo::tools {

std::unique_ptr<sim::FrameSource> open_clip(const std::string& path, bool /*as_is*/, std::string* error) {
  return sim::FrameSource::open(path, error);
}

VideoRecording::VideoRecording() = default;
VideoRecording::~VideoRecording() = default;

std::string VideoRecording::open(const std::string& path, uint32_t /*scale*/) {
  return path + ": this tizo-sim was built without video I/O (the console's cross build)";
}

void VideoRecording::record_until(uint64_t /*t_us*/) {}
void VideoRecording::on_tick(uint64_t /*t_us*/) {}
void VideoRecording::on_end(const sim::run::RunSummary& /*summary*/) {}

}  // namespace tizo::tools
