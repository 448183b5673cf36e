// The invariant checkers against the plugin's own stories: they hold where
// the plugin is right, and they catch a plugin that goes wrong.
#include "sim/harness/check/plugin_invariants.h"

#include <gtest/gtest.h>

#include <memory>

#include "sim/model/devices/camera.h"
#include "sim/model/devices/display.h"
#include "sim/model/system/game_threads.h"
#include "tests/plugin/plugin_rig.h"

namespace {

using test_support::Mode;
using test_support::PluginRig;

constexpr uint64_t kSecond = 1000000;

// A rig whose plugin reports to a checker, checked every 5 ms.
struct CheckedRig {
  PluginRig rig;
  std::unique_ptr<sim::PluginInvariants> checker;

  explicit CheckedRig(Mode mode) : rig(mode) {
    checker = std::make_unique<sim::PluginInvariants>(rig.host());
    rig.host().watch().on_frame = [this](const sim::TrackerView& tracker) { checker->on_frame(tracker); };
    rig.host().watch().on_command = [this](uint8_t command) { checker->on_command(command); };
  }

  void run_to(uint64_t t_us) {
    while (rig.now_us() < t_us && !checker->failure()) {
      rig.run_to(std::min(t_us, rig.now_us() + 5000));
      checker->check();
    }
  }
  void storage(bool on) {
    rig.storage(on);
    checker->on_storage(on);
  }
  void start_module(const char* name) {
    checker->on_module_start(name);
    rig.console().start_module(name);
  }
  std::string failure() const {
    return checker->failure() ? checker->failure()->name + ": " + checker->failure()->detail : "";
  }
};

TEST(Invariants, HoldThroughStorageModeAndAStandDown) {
  CheckedRig c(Mode::vsh);
  c.run_to(9 * kSecond);
  c.storage(true);
  c.run_to(10 * kSecond);
  c.storage(false);
  c.run_to(12 * kSecond);
  c.start_module("camera_plugin_module");
  c.run_to(13 * kSecond);
  EXPECT_EQ(c.failure(), "");
  EXPECT_GT(c.checker->frames_checked(), 60u);
}

TEST(Invariants, HoldInAGameThatIgnoresTheCameraApplication) {
  CheckedRig c(Mode::game);
  c.run_to(9 * kSecond);
  c.start_module("camera_plugin_module");
  c.run_to(11 * kSecond);
  EXPECT_EQ(c.failure(), "");
}

TEST(Invariants, LivenessHoldsAfterCameraFaultsStop) {
  CheckedRig c(Mode::vsh);
  c.run_to(9 * kSecond);
  c.rig.camera().read_fail.arm(15);
  c.rig.camera().corrupt.arm(3);
  c.rig.usb().unplug(c.rig.now_us());
  c.run_to(9 * kSecond + 300000);
  c.rig.usb().plug(c.rig.now_us());
  c.checker->on_faults_quiet();
  c.run_to(11 * kSecond);
  EXPECT_EQ(c.failure(), "");
}

// A thread of the game that keeps the processor for 1.5 s on end, then ends.
int32_t hog_for_1500ms(uint32_t /*args*/, void* /*argp*/) {
  sim::Console& console = *sim::Console::current();
  console.scheduler().compute_current(1'500'000 * sim::kCyclesPerUs);
  return 0;
}

void start_hog(sim::Console& console, int32_t priority) {
  const int32_t id = console.scheduler().create_thread("game_hog", &hog_for_1500ms, priority, 0x4000, 0);
  ASSERT_GT(id, 0);
  console.scheduler().start_thread(id, 0, nullptr);
}

// A game more urgent than the thread a deadline waits for takes the time it
// allows: 1.5 s without the processor is no failure of the plugin's. Without
// the rule each of these fails (no frame for 1.5 s; storage mode unheard).
TEST(Invariants, APluginStarvedByAGameIsNotLate) {
  struct Case {
    const char* story;
    Mode mode;
    int32_t hog_priority;  // more urgent than the capture thread, or than the monitor too
    bool storage;
  };
  const Case cases[] = {
      {"the capture thread starved after faults stop", Mode::game, 48, false},
      {"the monitor starved as storage mode comes on", Mode::vsh, 8, true},
  };
  for (const Case& k : cases) {
    CheckedRig c(k.mode);
    c.run_to(9 * kSecond);
    c.checker->on_faults_quiet();
    if (k.storage) c.storage(true);
    start_hog(c.rig.console(), k.hog_priority);
    c.run_to(9 * kSecond + 200'000);
    const uint64_t frames_at_start = c.checker->frames_checked();
    c.run_to(10 * kSecond + 400'000);
    // Starved indeed: no frame came for more than a second.
    EXPECT_EQ(c.checker->frames_checked(), frames_at_start) << k.story;
    c.run_to(12 * kSecond);
    EXPECT_EQ(c.failure(), "") << k.story;
  }
}

// A plugin that is stuck while it has the processor still fails, under a
// game's load too, once a second of the time it could have had has passed.
TEST(Invariants, CatchAStuckTrackerUnderAGamesLoad) {
  CheckedRig c(Mode::game);
  c.rig.console().device<sim::GameThreads>().start({60, 32});
  c.run_to(9 * kSecond);
  ASSERT_GT(c.checker->frames_checked(), 0u);
  // Every read fails from now on, though the checker is told the faults ended.
  c.rig.camera().read_fail.arm(1'000'000);
  c.checker->on_faults_quiet();
  c.run_to(14 * kSecond);
  ASSERT_TRUE(c.checker->failure());
  EXPECT_EQ(c.checker->failure()->name, "liveness");
  // Later than a second, by what the game took.
  EXPECT_GT(c.checker->failure()->t_us, 10 * kSecond + 500'000);
}

TEST(Invariants, CatchAnOverlayThatDrawsOutsideItsCorner) {
  CheckedRig c(Mode::vsh);
  c.run_to(9 * kSecond);
  // Something writes into the frame buffer beyond the corner.
  c.rig.display().memory()[(10 * 512 + 300) * 4] ^= 0xFF;
  c.run_to(9 * kSecond + 10000);
  ASSERT_TRUE(c.checker->failure());
  EXPECT_EQ(c.checker->failure()->name, "overlay_corner");
}

TEST(Invariants, CatchAStandDownThatNeverComes) {
  CheckedRig c(Mode::vsh);
  c.run_to(9 * kSecond);
  // The checker hears of the camera application, but the plugin never does.
  c.checker->on_module_start("camera_plugin_module");
  c.run_to(11 * kSecond);
  ASSERT_TRUE(c.checker->failure());
  EXPECT_EQ(c.checker->failure()->name, "stand_down");
}

}  // namespace
