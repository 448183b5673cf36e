/*
 * Makes a live capture serve as a frame source. open starts the capture and seeds the base source
 * with its first picture and the device name. frame(i) pulls the newest picture for every index
 * not yet delivered and keeps each one for save, so the pictures follow call order and wall time,
 * not the index alone.
 */
#include "tools/camera_input.h"

#include <fstream>

#include "hostio/live_capture.h"

namespace tizo::tools {

CameraInput::CameraInput(std::unique_ptr<io::LiveCapture> capture, std::vector<uint8_t> first,
                         const std::string& device)
    : sim::FrameSource({std::move(first)}, device), capture_(std::move(capture)) {}

CameraInput::~CameraInput() = default;

tizo::Result<std::unique_ptr<CameraInput>> CameraInput::open(const std::string& device,
                                                             const std::string& input_format) {
  auto capture = std::make_unique<io::LiveCapture>();
  const tizo::Result<void> started = capture->start(device, input_format);
  // The capture's own error is passed on unchanged.
  if (!started.ok()) return tizo::failure<std::unique_ptr<CameraInput>>(started.error);
  std::vector<uint8_t> first = capture->newest();
  return tizo::success(std::unique_ptr<CameraInput>(new CameraInput(std::move(capture), std::move(first), device)));
}

std::span<const uint8_t> CameraInput::frame(uint64_t i) const {
  while (delivered_.size() <= i) delivered_.push_back(capture_->newest());
  return delivered_[static_cast<size_t>(i)];
}

tizo::Result<void> CameraInput::save(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Frames are written back to back in delivery order, with nothing between them.
  for (const std::vector<uint8_t>& frame : delivered_) {
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  }
  out.close();
  // The stream state after close reflects any failure to open or write the file.
  return out ? tizo::success() : tizo::failure<void>(path + ": cannot be written");
}

}  // namespace tizo::tools
