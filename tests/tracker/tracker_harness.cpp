#include "tests/tracker/tracker_harness.h"

#include <gtest/gtest.h>

namespace test_support {

namespace {

// The frame observer is a plain function pointer, so it records for the one
// harness alive at a time.
sim::Console* g_console = nullptr;

std::vector<CompletedFrame>& recorded_frames() {
  static std::vector<CompletedFrame> frames;
  return frames;
}

void record_frame(const SkinTracker* tracker) {
  recorded_frames().push_back({g_console->now_us(), g_console->device<sim::Camera>().last_clip_frame(),
                               tracker->box, tracker->frame_ready});
}

}  // namespace

TrackerHarness::TrackerHarness(std::unique_ptr<sim::FrameSource> source)
    : rig_(std::move(source)), work_((kWorkBufferSizeSeparate + 7) / 8, 0) {
  recorded_frames().clear();
  g_console = &rig_.console();
  g_frame_observer = &record_frame;
}

TrackerHarness::~TrackerHarness() {
  if (tracker_ != nullptr) {
    destroy();
  }
  g_frame_observer = nullptr;
  g_console = nullptr;
}

bool TrackerHarness::create_and_start(uint32_t direct_decode, void (*configure)(SkinTracker&)) {
  bool started = false;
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

const std::vector<CompletedFrame>& TrackerHarness::frames() const { return recorded_frames(); }

void TrackerHarness::run_frames(size_t n, uint64_t limit_us) {
  const size_t target = frames().size() + n;
  const uint64_t end = rig_.now_us() + limit_us;
  while (frames().size() < target && rig_.now_us() < end) {
    rig_.run_for(1000);
  }
  ASSERT_GE(frames().size(), target) << "frames did not flow";
}

}  // namespace test_support
