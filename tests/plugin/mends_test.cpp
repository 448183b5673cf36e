// Where the plugin holds up beyond its first design: teardown while the
// overlay runs, stand-downs that must not be lost, a heap that cannot be had,
// other plugins' hooks, and stopping the module.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/loadcore.h"
#include "platform/sysmem.h"
#include "platform/systemctrl.h"
#include "sim/model/kernel/memory.h"
#include "sim/model/kernel/modules.h"
#include "sim/model/kernel/semaphores.h"
#include "tests/plugin/plugin_rig.h"

namespace {

using test_support::Mode;
using test_support::PluginRig;

constexpr uint8_t kQuitKeep = 3, kQuit = 4;
constexpr uint64_t kSecond = 1000000;

TEST(Teardown, StorageFlickeringDuringATeardownNeverDrawsAFreedTracker) {
  // Storage mode comes on and goes again while the manager is still taking
  // the stack down; the monitor then passes with no storage driver. Run under
  // the sanitizers, a pass that touched the freed tracker would stop the test.
  for (uint64_t off_after_us = 500; off_after_us < 120000; off_after_us += 7300) {
    PluginRig rig(Mode::vsh);
    rig.run_to(9 * kSecond);
    rig.storage(true);
    rig.run_to(9 * kSecond + 17000);
    rig.console().after(off_after_us, [&rig] { rig.storage(false); });
    rig.run_to(11 * kSecond);
    EXPECT_TRUE(rig.has_tracker()) << off_after_us;
    EXPECT_EQ(rig.plugin_threads().size(), 3u) << off_after_us;
  }
}

TEST(Teardown, QuittingWhileTheOverlayWaitsForTheBlank) {
  for (uint64_t at_us : {0, 3000, 8000, 16000}) {
    PluginRig rig(Mode::vsh);
    rig.run_to(9 * kSecond + at_us);
    rig.console().start_module("opening_plugin_module");
    rig.run_to(10 * kSecond);
    EXPECT_TRUE(rig.plugin_threads().empty()) << at_us;
  }
}

TEST(StandDown, AStartPostedDuringATeardownDoesNotEraseAPendingQuit) {
  PluginRig rig(Mode::vsh);
  rig.run_to(9 * kSecond);
  // Storage on: the manager tears the tracker down, blocking for tens of
  // milliseconds. Meanwhile the camera application starts, and storage goes
  // off again, so the monitor posts CMD_START into the same slot.
  rig.storage(true);
  rig.run_to(9 * kSecond + 17000);
  rig.console().start_module("camera_plugin_module");
  rig.run_to(9 * kSecond + 18000);
  rig.storage(false);
  rig.run_to(11 * kSecond);
  EXPECT_TRUE(rig.plugin_threads().empty());
  EXPECT_EQ(rig.commands().back().command, kQuitKeep);
}

TEST(StandDown, WhenBothQuitsArePendingTheCameraApplicationKeepsItsModules) {
  for (bool camera_first : {true, false}) {
    PluginRig rig(Mode::vsh);
    rig.run_to(9 * kSecond);
    rig.storage(true);
    rig.run_to(9 * kSecond + 17000);
    rig.console().start_module(camera_first ? "camera_plugin_module" : "opening_plugin_module");
    rig.console().start_module(camera_first ? "opening_plugin_module" : "camera_plugin_module");
    rig.run_to(11 * kSecond);
    EXPECT_TRUE(rig.plugin_threads().empty());
    EXPECT_EQ(rig.commands().back().command, kQuitKeep) << camera_first;
  }
}

TEST(Memory, WithoutItsHeapThePluginWaitsAndStartsOnceMemoryIsFree) {
  // Another program holds almost all of user memory.
  sim::Config config;
  config.user_partition_bytes = 1536 * 1024;
  PluginRig rig(Mode::vsh, config);
  const int32_t hog = sceKernelAllocPartitionMemory(kPartitionUser, "hog", kAllocLowest, 1024 * 1024, nullptr);
  ASSERT_GE(hog, 0);
  rig.run_to(9 * kSecond);
  EXPECT_FALSE(rig.has_tracker());
  EXPECT_EQ(rig.plugin_threads().size(), 2u);
  EXPECT_GT(rig.commands().size(), 1u);  // it keeps asking

  sceKernelFreePartitionMemory(hog);
  rig.run_to(11 * kSecond);
  EXPECT_TRUE(rig.has_tracker());
  EXPECT_GT(rig.frames_completed(), 30u);
}

int32_t g_previous_calls = 0;
std::string g_previous_saw;

int32_t previous_handler(SceModule* module) {
  ++g_previous_calls;
  g_previous_saw = module->name;
  return 42;
}

TEST(Hook, ThePreviousHandlerStillSeesEveryModule) {
  PluginRig rig(Mode::vsh);
  sctrlHENSetStartModuleHandler(&previous_handler);
  rig.run_to(9 * kSecond);
  g_previous_calls = 0;  // the plugin's own start went through it too
  rig.console().start_module("some_game_module");
  rig.run_to(9 * kSecond + 1000);
  EXPECT_EQ(g_previous_calls, 1);
  EXPECT_EQ(g_previous_saw, "some_game_module");

  // Ours answers with what the previous one answered.
  StartModuleHandler ours = rig.console().modules().handler();
  ASSERT_NE(ours, &previous_handler);
  SceModule record{};
  std::snprintf(record.name, sizeof record.name, "%s", "another_module");
  EXPECT_EQ(ours(&record), 42);

  // The stand-down still reaches the previous handler too.
  rig.console().start_module("camera_plugin_module");
  rig.run_to(10 * kSecond);
  EXPECT_EQ(g_previous_calls, 3);
  EXPECT_TRUE(rig.plugin_threads().empty());
}

struct StopCase {
  const char* name;
  Mode mode;
  uint64_t stop_at_us;
  // A module whose start makes the plugin stand down a second before the stop,
  // or null.
  const char* started_before = nullptr;
};

class ModuleStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(ModuleStop, LeavesNothingOfThePluginBehind) {
  const StopCase c = GetParam();
  g_previous_calls = 0;
  PluginRig rig(c.mode);
  const uint32_t user_bytes_before_load = rig.console().memory().used_bytes(kPartitionUser);
  sctrlHENSetStartModuleHandler(&previous_handler);
  if (c.started_before != nullptr) {
    rig.run_to(c.stop_at_us - kSecond);
    rig.console().start_module(c.started_before);
  }
  rig.run_to(c.stop_at_us);
  rig.console().modules().stop_file(rig.module(), 0, nullptr);
  rig.run_to(c.stop_at_us + 12 * kSecond);
  ASSERT_TRUE(rig.module().stop_result.has_value());
  EXPECT_EQ(*rig.module().stop_result, 0);
  EXPECT_TRUE(rig.plugin_threads().empty());
  EXPECT_FALSE(rig.has_tracker());
  EXPECT_EQ(rig.global<uint8_t*>("g_work_buf"), nullptr);
  EXPECT_FALSE(rig.camera_modules_loaded());
  EXPECT_FALSE(rig.usb().activated());
  // The heap's block is back in user memory, and the command semaphore is gone
  // however the manager ended.
  EXPECT_EQ(rig.console().memory().used_bytes(kPartitionUser), user_bytes_before_load);
  EXPECT_EQ(rig.console().semaphores().find("cs_mgr_sema"), nullptr);
  // The handler that was there before the plugin's is back.
  EXPECT_EQ(rig.console().modules().handler(), &previous_handler);
}

INSTANTIATE_TEST_SUITE_P(
    When, ModuleStop,
    ::testing::Values(StopCase{"VshTracking", Mode::vsh, 9 * kSecond},
                      StopCase{"GameAfterDetach", Mode::game, 9 * kSecond},
                      StopCase{"BeforeTheManagerWakes", Mode::vsh, 2 * kSecond},
                      StopCase{"BeforeTheHookIsInstalled", Mode::vsh, 6 * kSecond + 500000},
                      StopCase{"AfterTheOpeningPluginStarted", Mode::vsh, 10 * kSecond, "opening_plugin_module"}),
    [](const ::testing::TestParamInfo<StopCase>& param_info) { return std::string(param_info.param.name); });

TEST(ModuleStopEarly, AStopBeforeTheManagerWakesTakesNoMemory) {
  // The module is stopped two seconds after its start: the manager still
  // sleeps, and wakes at 6 s to the quit that module_stop latched.
  PluginRig rig(Mode::vsh);
  rig.run_to(2 * kSecond);
  rig.console().modules().stop_file(rig.module(), 0, nullptr);
  rig.run_to(14 * kSecond);
  ASSERT_TRUE(rig.module().stop_result.has_value());
  EXPECT_EQ(rig.command_values(), std::vector<uint8_t>{kQuit});
  EXPECT_EQ(rig.console().trace().count("sceKernelAllocPartitionMemory"), 0u);
}

}  // namespace
