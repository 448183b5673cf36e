// tizo-sim run's --video: the screen as the console shows it, recorded into a
// video file at 30 frames a second of console time (hostio/video_writer.h).
//
// open() checks the path and its extension (.mp4 or .webm) and creates the
// file before the run starts. Frame k shows the screen as it is at the end
// of the first slice of the run that ends after k/30 s (the run's slices are
// 5 ms), and a run of T seconds gives the frames before T: 30 T of them.
// on_end finishes the file; written() tells the first failure. The cross
// build has no video I/O: there open() refuses. Host-only; call on the thread
// that runs the console.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hostio/result.h"
#include "sim/harness/run/runner.h"

namespace tizo::io {
class VideoWriter;
}

namespace tizo::tools {

class VideoRecording : public sim::run::RunObserver {
 public:
  static constexpr uint32_t kFps = 30;

  VideoRecording();
  ~VideoRecording() override;
  VideoRecording(const VideoRecording&) = delete;
  VideoRecording& operator=(const VideoRecording&) = delete;

  // scale: 1 (480x272) or 2 (960x544). A failure names the path.
  tizo::Result<void> open(const std::string& path, uint32_t scale);

  void on_start(sim::run::Run& run) override { run_ = &run; }
  void on_tick(uint64_t t_us) override;
  void on_end(const sim::run::RunSummary& summary) override;

  // Whether every frame so far was written: the first failure, if any.
  const tizo::Result<void>& written() const { return written_; }
  uint64_t frames() const { return next_; }

 private:
  void record_until(uint64_t t_us);

  std::unique_ptr<io::VideoWriter> writer_;
  sim::run::Run* run_ = nullptr;
  uint64_t next_ = 0;  // the next frame to record
  tizo::Result<void> written_;
};

}  // namespace tizo::tools
