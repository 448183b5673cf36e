// A tracker on a simulated console, created and destroyed on a manager-like
// thread as the plugin does, with every completed frame recorded as the
// harness learns of it from the capture thread's calls.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/harness/plugin_watch.h"
#include "tests/support/sim_rig.h"
#include "tracker/skin_tracker.h"

namespace test_support {

// What the capture thread had when it completed a frame.
struct CompletedFrame {
  uint64_t t_us;
  int64_t clip_frame;  // the source frame the camera delivered for it
  RegionBox box;
  uint8_t frame_ready;
};

class TrackerHarness {
 public:
  explicit TrackerHarness(std::unique_ptr<sim::FrameSource> source = nullptr);
  ~TrackerHarness();

  SimRig& rig() { return rig_; }
  SkinTracker& tracker() { return *tracker_; }
  uint8_t* work() { return reinterpret_cast<uint8_t*>(work_.data()); }

  // Constructs and binds a tracker on a thread at priority 1 (as the manager
  // does), runs configure on it, then starts it; returns start's result.
  bool create_and_start(uint32_t direct_decode = 1, void (*configure)(SkinTracker&) = nullptr);
  // Destroys the tracker on a thread at priority 1; returns when it is gone.
  void destroy();

  const std::vector<CompletedFrame>& frames() const { return frames_; }
  // Runs until n more frames have completed (or limit_us passes).
  void run_frames(size_t n, uint64_t limit_us = 10000000);

 private:
  SimRig rig_;
  std::vector<uint64_t> work_;
  SkinTracker* tracker_ = nullptr;
  std::unique_ptr<sim::PluginMemory> memory_;
  std::unique_ptr<sim::PluginWatch> watch_;
  std::vector<CompletedFrame> frames_;
};

}  // namespace test_support
