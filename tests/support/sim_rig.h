// A simulated console with the camera stack, for tests of code that runs on it.
//
// The rig makes a console with the console's call latencies, the camera
// filming a frame source, and a helper that runs test code on a simulated
// thread (platform calls that block need one).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/model/kernel/console.h"
#include "sim/model/devices/camera.h"
#include "sim/model/devices/display.h"
#include "sim/model/devices/mjpeg_decoder.h"
#include "sim/model/devices/usb_bus.h"
#include "sim/model/devices/utility_modules.h"
#include "sim/model/devices/frame_source.h"
#include "sim/model/kernel/trace.h"

namespace test_support {

class SimRig {
 public:
  explicit SimRig(std::unique_ptr<sim::FrameSource> source = nullptr, const sim::Config& config = {});

  sim::Console& console() { return *console_; }
  sim::Camera& camera() { return console_->device<sim::Camera>(); }
  sim::UsbBus& usb() { return console_->device<sim::UsbBus>(); }
  sim::MjpegDecoder& decoder() { return console_->device<sim::MjpegDecoder>(); }
  sim::UtilityModules& modules() { return console_->device<sim::UtilityModules>(); }
  sim::Display& display() { return console_->device<sim::Display>(); }
  const sim::FrameSource& source() const { return *source_; }

  // Runs fn on a new simulated thread of the given priority, starting at the
  // next run. Returns the thread's id.
  int32_t spawn(const char* name, int32_t priority, std::function<void()> fn);
  // Runs fn on a new thread and runs the console until fn has returned (or
  // limit_us of console time passed, which fails the test).
  void run_on_thread(int32_t priority, std::function<void()> fn, uint64_t limit_us = 5000000);

  void run_for(uint64_t us) { console_->run_for(us); }
  uint64_t now_us() const { return console_->now_us(); }

  // The calls of one platform function in the trace, in order.
  std::vector<const sim::TraceRecord*> calls(const char* name) const;
  // The names of the calls that began at or after from_us, in order, leaving
  // out the ones listed in skip.
  std::vector<std::string> call_names_since(uint64_t from_us, const std::vector<std::string>& skip = {}) const;

 private:
  std::unique_ptr<sim::FrameSource> source_;
  std::unique_ptr<sim::Console> console_;
  std::vector<std::unique_ptr<std::function<void()>>> bodies_;
};

// The sample data folder, or "" when the sample data has not been fetched.
std::string data_dir();

}  // namespace test_support
