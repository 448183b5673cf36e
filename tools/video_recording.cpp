/*
 * Records the console's screen into a video file as a run observer: open creates the writer, each
 * tick writes the frames now due, and on_end writes the last ones and finishes the file.
 */
#include "tools/video_recording.h"

#include "hostio/video_writer.h"
#include "sim/model/devices/display.h"

namespace tizo::tools {

VideoRecording::VideoRecording() = default;
VideoRecording::~VideoRecording() = default;

tizo::Result<void> VideoRecording::open(const std::string& path, uint32_t scale) {
  writer_ = std::make_unique<io::VideoWriter>();
  return writer_->open(path, sim::Display::kScreenWidth, sim::Display::kScreenHeight, scale, kFps);
}

// Records every frame whose time k/30 s is before t_us, each showing the
// screen as it is now.
void VideoRecording::record_until(uint64_t t_us) {
  if (run_ == nullptr || writer_ == nullptr || !written_.ok()) return;
  // Frame k is due while k/30 s is before t_us, in integers: at t_us 100,000, k of 0, 1 and 2
  // pass, and 3,000,000 < 3,000,000 stops k of 3.
  const auto due = [&] { return next_ * 1'000'000 < t_us * kFps; };
  if (!due()) return;
  const std::vector<uint8_t> rgb = run_->console().device<sim::Display>().capture_rgb();
  while (due()) {
    written_ = writer_->write(rgb);
    if (!written_.ok()) return;
    ++next_;
  }
}

void VideoRecording::on_tick(uint64_t t_us) { record_until(t_us); }

void VideoRecording::on_end(const sim::run::RunSummary& summary) {
  record_until(summary.console_us);
  if (writer_ == nullptr) return;
  tizo::Result<void> finished = writer_->finish();
  // A write failure stays the reported one even when finishing also fails.
  if (written_.ok()) written_ = std::move(finished);
}

}  // namespace tizo::tools
