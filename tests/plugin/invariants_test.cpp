// The invariant checkers against the plugin's own stories: they hold where
// the plugin is right, and they catch a plugin that goes wrong.
#include "sim/harness/check/plugin_invariants.h"

#include <gtest/gtest.h>

#include <memory>

#include "sim/model/devices/camera.h"
#include "sim/model/devices/display.h"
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
    rig.host().watch().on_frame = [this](const SkinTracker* tracker) { checker->on_frame(tracker); };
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
