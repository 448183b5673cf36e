/*
 * Builds the rig around a frame source, a work buffer and plugin memory, then hooks a PluginWatch
 * whose on_frame callback appends each completed frame with the rig's time and the camera's last
 * clip frame. The tracker is created and deleted only inside run_on_thread(1, ...), so
 * create_and_start must come before tracker() is used, and the destructor calls destroy only while
 * a tracker exists.
 */
#include "tests/tracker/tracker_harness.h"

#include <gtest/gtest.h>

namespace test_support {

TrackerHarness::TrackerHarness(std::unique_ptr<sim::FrameSource> source)
    : rig_(std::move(source)), work_((kWorkBufferSizeSeparate + 7) / 8, 0), memory_(sim::host_plugin_memory()) {
  // The tracker is linked into this test, so its g_instance is this
  // process's own.
  sim::PluginState state;
  state.memory = memory_.get();
  state.instance = &g_instance;
  watch_ = std::make_unique<sim::PluginWatch>(rig_.console(), state);
  watch_->on_frame = [this](const sim::TrackerView& tracker) {
    frames_.push_back({rig_.now_us(), rig_.camera().last_clip_frame(), tracker.box, tracker.frame_ready});
  };
}

TrackerHarness::~TrackerHarness() {
  if (tracker_ != nullptr) {
    destroy();
  }
}

bool TrackerHarness::create_and_start(uint32_t direct_decode, void (*configure)(SkinTracker&)) {
  bool started = false;
  // The lambda sets started by reference, and it is read only after run_on_thread has returned.
  rig_.run_on_thread(1, [&] {
    tracker_ = new SkinTracker();
    tracker_->bind_buffers(work(), direct_decode, 1);
    if (configure != nullptr) {
      configure(*tracker_);
    }
    started = tracker_->start(64);
  });
  return started;
}

void TrackerHarness::destroy() {
  rig_.run_on_thread(1, [&] {
    delete tracker_;
    tracker_ = nullptr;
  });
}



void TrackerHarness::run_frames(size_t n, uint64_t limit_us) {
  // The target counts from the frames already recorded, so it means n more; time advances 1 ms a
  // step until it is met or the limit passes.
  const size_t target = frames().size() + n;
  const uint64_t end = rig_.now_us() + limit_us;
  while (frames().size() < target && rig_.now_us() < end) {
    rig_.run_for(1000);
  }
  // Fails the test when the deadline came first.
  ASSERT_GE(frames().size(), target) << "frames did not flow";
}

}  // namespace test_support
