// tizo-sim run's --camera: a real webcam as the console's camera.
//
// The device is read live (hostio/live_capture.h); each time the console's
// camera takes a frame it gets the newest picture, so what a run sees depends
// on the wall clock and the seed alone does not replay it. Every frame handed
// to the console is kept in order, and save() writes them as one Motion-JPEG
// stream, which --clip replays frame for frame (frame i of the run is frame i
// of the stream). input_format is the libavformat input that reads the device
// ("video4linux2" for a webcam; a file's format lets a file stand in for it).
//
// The cross build has no video I/O: there open() refuses. Host-only; the
// console calls frame() from its own thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hostio/result.h"
#include "sim/model/devices/frame_source.h"

namespace tizo::io {
class LiveCapture;
}

namespace tizo::tools {

class CameraInput : public sim::FrameSource {
 public:
  ~CameraInput() override;

  // A failure names the device when it cannot be read.
  static tizo::Result<std::unique_ptr<CameraInput>> open(const std::string& device, const std::string& input_format);

  std::span<const uint8_t> frame(uint64_t i) const override;
  size_t clip_index(uint64_t i) const override { return static_cast<size_t>(i); }

  uint64_t delivered() const { return delivered_.size(); }
  // Writes the delivered frames to path; a failure names it.
  tizo::Result<void> save(const std::string& path) const;

 private:
  CameraInput(std::unique_ptr<io::LiveCapture> capture, std::vector<uint8_t> first, const std::string& device);

  std::unique_ptr<io::LiveCapture> capture_;
  // Each element stays where it is as more come, so a span of an earlier
  // frame remains valid.
  mutable std::deque<std::vector<uint8_t>> delivered_;
};

}  // namespace tizo::tools
