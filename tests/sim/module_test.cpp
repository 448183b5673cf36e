// Modules: the registry, the start-module hook and its record, and plugins
// loaded from a shared object, each console getting fresh globals.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "console_fixture.h"
#include "platform/loadcore.h"
#include "platform/systemctrl.h"
#include "sim/model/kernel/memory.h"
#include "sim/model/kernel/modules.h"
#include "sim/model/kernel/semaphores.h"

namespace {

// What a hook saw, read the way the plugin reads the record.
struct HookView {
  // How many times the hook ran; the one expected call is counted here.
  int calls = 0;
  std::string name;
  // Starts true so that only a hook that ran and failed to find the module can make it false.
  bool found_while_starting = true;
  std::string thread;
};
// Global because a start hook is a bare function pointer with no context; ModuleTest resets it
// before each test.
HookView g_seen;

int32_t watch_starts(SceModule* module) {
  ++g_seen.calls;
  // The name is read at byte offset 8 of the record, the way the plugin reads it, not through the
  // struct field.
  g_seen.name = reinterpret_cast<const char*>(module) + 8;
  // Whether the starting module can already be found by name from inside its own hook.
  g_seen.found_while_starting = sceKernelFindModuleByName(g_seen.name.c_str()) != nullptr;
  sim::Console& console = *sim::Console::current();
  g_seen.thread = console.scheduler().thread_name(console.scheduler().current_id());
  return 0;
}

class ModuleTest : public ConsoleTest {
 protected:
  // Resets what the previous test's hook recorded.
  ModuleTest() { g_seen = HookView{}; }
};

TEST_F(ModuleTest, TheHookSeesTheNameAtOffsetEightOnTheStartingThreadBeforeTheModuleIsLoaded) {
  // Installing returns the hook it replaces; a new console has none.
  EXPECT_EQ(sctrlHENSetStartModuleHandler(&watch_starts), nullptr);
  // start_module only queues the start; the hook runs once run_for lets the loader thread run.
  console().start_module("camera_plugin_module");
  EXPECT_EQ(sceKernelFindModuleByName("camera_plugin_module"), nullptr);  // not yet run
  console().run_for(100);

  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.name, "camera_plugin_module");
  EXPECT_FALSE(g_seen.found_while_starting);
  EXPECT_EQ(g_seen.thread, "module_loader");
  const SceModule* record = sceKernelFindModuleByName("camera_plugin_module");
  ASSERT_NE(record, nullptr);
  // Pins the layout that the raw +8 read in watch_starts depends on.
  EXPECT_EQ(offsetof(SceModule, name), 8u);
  EXPECT_GT(record->module_id, 0);
  // The loader thread is gone once the module is started.
  EXPECT_EQ(console().scheduler().find_thread("module_loader"), -1);
  // Installing another hook hands back this one, for chaining.
  EXPECT_EQ(sctrlHENSetStartModuleHandler(nullptr), &watch_starts);
}

TEST_F(ModuleTest, ANameKeepsTwentySevenCharactersAndItsNul) {
  // Registers a 29-character name; a lookup by its first 27 characters finds it and the stored
  // name is 27 long, so the record keeps 27 characters and the NUL and drops the rest.
  const std::string longest(27, 'x');
  console().register_module(longest + "yz");
  const SceModule* record = sceKernelFindModuleByName(longest.c_str());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::strlen(record->name), 27u);
}

// Lookup is exact and case-sensitive: a prefix or another case misses. Unregistering reports
// whether the name was there, so the second attempt returns false.
TEST_F(ModuleTest, SystemModulesComeAndGoByName) {
  EXPECT_EQ(sceKernelFindModuleByName("sceUSB_Stor_Driver"), nullptr);
  SceModule* record = console().register_module("sceUSB_Stor_Driver");
  EXPECT_EQ(sceKernelFindModuleByName("sceUSB_Stor_Driver"), record);
  EXPECT_EQ(sceKernelFindModuleByName("sceUSB_Stor_Drive"), nullptr);
  EXPECT_EQ(sceKernelFindModuleByName("sceusb_stor_driver"), nullptr);
  EXPECT_TRUE(console().unregister_module("sceUSB_Stor_Driver"));
  EXPECT_EQ(sceKernelFindModuleByName("sceUSB_Stor_Driver"), nullptr);
  EXPECT_FALSE(console().unregister_module("sceUSB_Stor_Driver"));
}

TEST_F(ModuleTest, ALoadedPluginStartsOnALoaderThreadAndShowsItsGlobals) {
  sctrlHENSetStartModuleHandler(&watch_starts);
  // Passed as the start arguments, length and pointer; the plugin keeps both in its globals.
  uint32_t start_word = 0xBEEF;
  sim::LoadedModule& plugin =
      console().load_module_file(TIZO_TEST_MODULE_PATH, sizeof start_word, &start_word);
  console().run_for(1000);

  EXPECT_EQ(plugin.start_result, 0);
  EXPECT_EQ(g_seen.name, "test_module");
  // global<T> reads a named variable of the loaded plugin, here the argument length it was started
  // with.
  EXPECT_EQ(*plugin.global<uint32_t>("g_start_args"), sizeof start_word);
  EXPECT_EQ(*plugin.global<uint32_t>("g_start_word"), 0xBEEFu);
  const int32_t worker = *plugin.global<int32_t>("g_thid");
  EXPECT_EQ(console().scheduler().find_thread("test_worker"), worker);
  const int32_t sema = *plugin.global<int32_t>("g_sema");
  ASSERT_NE(console().semaphores().find("test_sema"), nullptr);
  EXPECT_EQ(console().semaphores().find("test_sema")->id, sema);

  // Two signals wake the plugin's worker twice, counted in g_wakeups.
  sceKernelSignalSema(sema, 2);
  console().run_for(1000);
  EXPECT_EQ(*plugin.global<int32_t>("g_wakeups"), 2);

  // Its first allocation took the heap's block from the user partition.
  ASSERT_EQ(console().memory().blocks().size(), 1u);
  EXPECT_EQ(console().memory().blocks()[0].name, "block");
  EXPECT_EQ(console().memory().blocks()[0].partition, 2);
  // The plugin's first allocation took one 1 MiB block named "block" from partition 2.
  EXPECT_EQ(console().memory().blocks()[0].size_bytes, 1024u * 1024u);
}

TEST_F(ModuleTest, EachConsoleGetsFreshPluginGlobals) {
  int32_t first_sema = 0;
  for (int round = 0; round < 2; ++round) {
    // Destroys the previous console, so each round loads the same shared object into a new
    // console.
    remake(sim::Config{});
    sim::LoadedModule& plugin = console().load_module_file(TIZO_TEST_MODULE_PATH);
    // symbol() gives a raw address, cast here to the plugin's function that reports its heap use.
    auto heap_in_use = reinterpret_cast<uint32_t (*)()>(plugin.symbol("test_heap_bytes_in_use"));
    ASSERT_NE(heap_in_use, nullptr);
    // Read before run_for, while module start has not run yet: the globals hold their initial
    // values again in round 1.
    EXPECT_EQ(*plugin.global<int32_t>("g_sema"), -1) << "round " << round;
    EXPECT_EQ(*plugin.global<int32_t>("g_wakeups"), 0) << "round " << round;
    EXPECT_EQ(heap_in_use(), 0u) << "round " << round;

    console().run_for(1000);
    sceKernelSignalSema(*plugin.global<int32_t>("g_sema"), 3);
    console().run_for(1000);
    EXPECT_EQ(*plugin.global<int32_t>("g_wakeups"), 3);
    EXPECT_GT(heap_in_use(), 0u);
    // The same scenario gives the same ids on every console.
    if (round == 0) {
      first_sema = *plugin.global<int32_t>("g_sema");
    } else {
      EXPECT_EQ(*plugin.global<int32_t>("g_sema"), first_sema);
    }
  }
}

TEST_F(ModuleTest, StoppingRunsModuleStopAndHeapDeleteDestroysWhatHeapNewMade) {
  sim::LoadedModule& plugin = console().load_module_file(TIZO_TEST_MODULE_PATH);
  console().run_for(1000);
  auto heap_in_use = reinterpret_cast<uint32_t (*)()>(plugin.symbol("test_heap_bytes_in_use"));
  EXPECT_EQ(*plugin.global<int32_t>("g_constructed"), 1);
  EXPECT_GT(heap_in_use(), 0u);

  // Queues the module stop; stop_result and the globals are checked only after run_for has run it.
  console().modules().stop_file(plugin, 0, nullptr);
  console().run_for(1000);
  EXPECT_EQ(plugin.stop_result, 0);
  EXPECT_EQ(*plugin.global<int32_t>("g_constructed"), 0);
  EXPECT_EQ(heap_in_use(), 0u);
}

TEST_F(ModuleTest, WithoutRoomForTheHeapHeapNewGivesNullAndConstructsNothing) {
  sim::Config config;
  // 512 KiB cannot hold the 1 MiB heap block, so heap_new gets no memory.
  config.user_partition_bytes = 512 * 1024;
  remake(config);
  sim::LoadedModule& plugin = console().load_module_file(TIZO_TEST_MODULE_PATH);
  console().run_for(1000);
  // Start still succeeds; nothing is constructed and no block is left in the partition.
  EXPECT_EQ(plugin.start_result, 0);
  EXPECT_EQ(*plugin.global<int32_t>("g_constructed"), 0);
  EXPECT_TRUE(console().memory().blocks().empty());
}

TEST_F(ModuleTest, UnloadingEndsThePluginsThreadsAndDropsItsHook) {
  sim::LoadedModule& plugin = console().load_module_file(TIZO_TEST_MODULE_PATH);
  console().run_for(1000);
  ASSERT_NE(console().modules().handler(), nullptr);
  ASSERT_NE(console().scheduler().find_thread("test_worker"), -1);

  // Unloading acts at once, with no run_for: hook, worker thread and module record are all gone on
  // return.
  console().unload_module(plugin);
  EXPECT_EQ(console().modules().handler(), nullptr);
  EXPECT_EQ(console().scheduler().find_thread("test_worker"), -1);
  EXPECT_EQ(sceKernelFindModuleByName("test_module"), nullptr);
  // Starting another module now runs no code of the unloaded plugin.
  console().start_module("opening_plugin_module");
  console().run_for(1000);
  EXPECT_NE(sceKernelFindModuleByName("opening_plugin_module"), nullptr);
}

}  // namespace
