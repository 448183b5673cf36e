// The plugin's life on the console, from load to stand-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/plugin/plugin_rig.h"

namespace {

using test_support::Mode;
using test_support::PluginRig;

constexpr uint8_t kStart = 1, kStop = 2, kQuitKeep = 3, kQuit = 4, kStartDetach = 5;
constexpr uint64_t kSecond = 1000000;

size_t storage_lookups(PluginRig& rig) {
  size_t n = 0;
  for (const sim::TraceRecord* r : rig.calls("sceKernelFindModuleByName")) {
    n += r->args.find("sceUSB_Stor_Driver") != std::string::npos ? 1 : 0;
  }
  return n;
}

TEST(Loading, ModuleStartReturnsAtOnceAndNothingHappensFor6Seconds) {
  PluginRig rig(Mode::vsh);
  rig.run_to(1000);
  ASSERT_TRUE(rig.module().start_result.has_value());
  EXPECT_EQ(*rig.module().start_result, 0);
  const size_t calls_after_start = rig.console().trace().records().size();
  rig.run_to(6 * kSecond - 1);
  EXPECT_EQ(rig.console().trace().records().size(), calls_after_start);
  EXPECT_EQ(rig.plugin_threads(), (std::vector<std::string>{"cs_mgr_thread", "tizo_thread"}));
  // At 6 s the manager takes its work buffer and its first two wake-ups find
  // no command.
  rig.run_to(6 * kSecond + 20000);
  EXPECT_EQ(rig.calls("sceKernelAllocPartitionMemory").size(), 1u);
  EXPECT_TRUE(rig.commands().empty());
  EXPECT_FALSE(rig.has_tracker());
}

TEST(Game, TheMonitorStartsTrackingOnceAndDrawsWithoutLookingForStorage) {
  PluginRig rig(Mode::game);
  rig.run_to(10 * kSecond);
  EXPECT_EQ(rig.command_values(), std::vector<uint8_t>{kStartDetach});
  ASSERT_TRUE(rig.has_tracker());
  EXPECT_EQ(storage_lookups(rig), 0u);
  // The manager is gone and its semaphore with it; the tracker runs on.
  EXPECT_EQ(rig.plugin_threads(), (std::vector<std::string>{"tizo_thread", "video_thread"}));
  EXPECT_EQ(rig.calls("sceKernelDeleteSema").size(), 1u);
  EXPECT_GT(rig.frames_completed(), 60u);
  // Drawing begins as soon as the tracker is published, long before the
  // camera's first frame.
  const auto waits = rig.calls("sceDisplayWaitVblankStart");
  ASSERT_FALSE(waits.empty());
  EXPECT_LT(waits.front()->time_us, 7 * kSecond + 1000);
  // A stand-down after the detach has nobody to hear it.
  rig.console().start_module("camera_plugin_module");
  rig.run_to(11 * kSecond);
  EXPECT_EQ(rig.plugin_threads(), (std::vector<std::string>{"tizo_thread", "video_thread"}));
}

TEST(Vsh, TheFirstPassStartsTracking) {
  PluginRig rig(Mode::vsh);
  // The tracker is published at once; the start itself then takes the
  // module loads' time.
  rig.run_to(7 * kSecond + 1000);
  EXPECT_TRUE(rig.has_tracker());
  rig.run_to(9 * kSecond);
  EXPECT_EQ(rig.command_values(), std::vector<uint8_t>{kStart});
  EXPECT_GT(rig.frames_completed(), 30u);
  EXPECT_EQ(rig.plugin_threads(), (std::vector<std::string>{"cs_mgr_thread", "tizo_thread", "video_thread"}));
}

TEST(Vsh, StorageModeOnStopsTrackingAndOffStartsAFreshTracker) {
  PluginRig rig(Mode::vsh);
  rig.run_to(9 * kSecond);
  ASSERT_TRUE(rig.has_tracker());

  rig.storage(true);
  // Within one monitor pass (a vertical blank and the pass's own sleep) the
  // tracker is withdrawn and its teardown begins.
  rig.run_to(9 * kSecond + 17000);
  EXPECT_FALSE(rig.has_tracker());
  rig.run_to(10 * kSecond);
  EXPECT_EQ(rig.commands().back().command, kStop);
  EXPECT_EQ(rig.plugin_threads(), (std::vector<std::string>{"cs_mgr_thread", "tizo_thread"}));
  EXPECT_FALSE(rig.camera_modules_loaded());
  const size_t frames = rig.frames_completed();
  EXPECT_EQ(rig.display().shown(), true);

  rig.storage(false);
  rig.run_to(12 * kSecond);
  ASSERT_TRUE(rig.has_tracker());
  const std::vector<uint8_t> commands = rig.command_values();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), kStart), 2);
  EXPECT_GT(rig.frames_completed(), frames + 30);
}

// The corner shows a frame only once the tracker drawing it has analysed
// one: not the heap's old bytes at the first start, nor the last tracker's
// frame after a restart.
TEST(Vsh, TheCornerShowsNothingBeforeTheTrackersFirstFrame) {
  PluginRig rig(Mode::vsh);
  std::vector<uint64_t> frames_us, drawn_us;
  rig.host().watch().on_frame = [&](const sim::TrackerView&) { frames_us.push_back(rig.now_us()); };
  rig.host().watch().on_overlay_drawn = [&](uint64_t) { drawn_us.push_back(rig.now_us()); };
  const auto first_after = [](const std::vector<uint64_t>& times, uint64_t t_us) {
    const auto it = std::upper_bound(times.begin(), times.end(), t_us);
    return it == times.end() ? UINT64_MAX : *it;
  };
  rig.run_to(9 * kSecond);
  ASSERT_FALSE(frames_us.empty());
  ASSERT_FALSE(drawn_us.empty());
  EXPECT_GT(drawn_us.front(), frames_us.front());

  rig.storage(true);
  rig.run_to(10 * kSecond);
  const uint64_t restart_us = rig.now_us();
  rig.storage(false);
  rig.run_to(12 * kSecond);
  const uint64_t first_frame_us = first_after(frames_us, restart_us);
  ASSERT_NE(first_frame_us, UINT64_MAX);
  EXPECT_GT(first_after(drawn_us, restart_us), first_frame_us);
}

struct StandDown {
  const char* module;
  uint8_t command;
  bool modules_stay;
};

class StandDowns : public ::testing::TestWithParam<StandDown> {};

TEST_P(StandDowns, TheSystemsOwnCameraUsersMakeThePluginEnd) {
  const StandDown s = GetParam();
  PluginRig rig(Mode::vsh);
  rig.run_to(9 * kSecond);
  ASSERT_TRUE(rig.camera_modules_loaded());
  rig.console().start_module(s.module);
  rig.run_to(10 * kSecond);
  EXPECT_EQ(rig.commands().back().command, s.command);
  EXPECT_TRUE(rig.plugin_threads().empty());
  EXPECT_EQ(rig.camera_modules_loaded(), s.modules_stay);
  EXPECT_FALSE(rig.usb().activated());
  // The module stays loaded and its hook installed; later starts are heard
  // by nobody.
  rig.console().start_module(s.module);
  rig.run_to(11 * kSecond);
  EXPECT_TRUE(rig.plugin_threads().empty());
}

INSTANTIATE_TEST_SUITE_P(Modules, StandDowns,
                         ::testing::Values(StandDown{"camera_plugin_module", kQuitKeep, true},
                                           StandDown{"skype_main_plugin", kQuitKeep, true},
                                           StandDown{"opening_plugin_module", kQuit, false}),
                         [](const ::testing::TestParamInfo<StandDown>& param_info) {
                           std::string name = param_info.param.module;
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

TEST(Vsh, NamesThatOnlyLookAlikeChangeNothing) {
  PluginRig rig(Mode::vsh);
  rig.run_to(9 * kSecond);
  for (const char* name : {"Camera_plugin_module", "camera_plugin_module2", "camera_plugin_modul",
                           "SKYPE_MAIN_PLUGIN", "skype_main_plugin_", "opening_plugin_module.prx",
                           "Opening_Plugin_Module", ""}) {
    rig.console().start_module(name);
  }
  rig.run_to(10 * kSecond);
  EXPECT_EQ(rig.command_values(), std::vector<uint8_t>{kStart});
  EXPECT_EQ(rig.plugin_threads().size(), 3u);
}

TEST(Vsh, AModuleStartedInTheFirstSevenSecondsIsNotSeen) {
  PluginRig rig(Mode::vsh);
  rig.run_to(3 * kSecond);
  rig.console().start_module("camera_plugin_module");
  rig.run_to(6 * kSecond + 999000);
  rig.console().start_module("opening_plugin_module");
  rig.run_to(9 * kSecond);
  EXPECT_EQ(rig.command_values(), std::vector<uint8_t>{kStart});
  EXPECT_EQ(rig.plugin_threads().size(), 3u);
}

}  // namespace
