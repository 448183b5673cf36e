// Fuzz target: arbitrary module records through the plugin's start-module
// hook, called as the console calls it when a module starts: with a pointer
// to the kernel's record, whose name field (27 characters and a NUL at byte
// offset 8) may hold any bytes, NUL or not.
//
// Input: one or more records of sizeof(SceModule) bytes each, back to back;
// the hook sees them in that order, as one module start after another. A
// last record cut short is filled up with 'Z' bytes, so that a name cut by the
// input's end has no NUL after it. Every record lives in memory of exactly its
// own size, so the sanitizers catch a read past it.
//
// Beyond the sanitizers, every input must keep:
//   - the hook posts CMD_QUIT_KEEP for exactly "camera_plugin_module" and
//     "skype_main_plugin", CMD_QUIT for exactly "opening_plugin_module", and
//     nothing for any other name: the name is the field's bytes up to its
//     first NUL, and a field with no NUL names no module;
//   - the command slot ends with the last command posted, and the latched
//     stand-down is CMD_QUIT_KEEP when any record asked for it, else CMD_QUIT
//     when any asked for that;
//   - the hook leaves the record as it was, hands it on to the hook it
//     replaced exactly once, and returns what that hook returned.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/loadcore.h"
#include "platform/systemctrl.h"
#include "platform/threadman.h"
#include "plugin/manager.h"
#include "plugin/monitor.h"
#include "sim/model/kernel/console.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr size_t kRecordBytes = sizeof(SceModule);
constexpr size_t kNameOffset = offsetof(SceModule, name);
constexpr size_t kNameField = sizeof(SceModule::name);
constexpr uint8_t kFillByte = 'Z';
constexpr int32_t kPreviousResult = 0x1234;

sim::Config quiet_config() {
  sim::Config config;
  config.trace = false;
  return config;
}

// The hook that was installed before the plugin's: it notes each call.
struct PreviousHook {
  const SceModule* last = nullptr;
  size_t calls = 0;
};
PreviousHook g_previous;

int32_t previous_hook(SceModule* module) {
  g_previous.last = module;
  ++g_previous.calls;
  return kPreviousResult + static_cast<int32_t>(g_previous.calls);
}

// Made once: the command semaphore as module_start creates it, and the hook
// installed over an earlier one as the monitor installs it.
struct Rig {
  sim::Console console{quiet_config()};
  Rig() {
    g_cmd_sema = sceKernelCreateSema("cs_mgr_sema", 0, 2, 2, nullptr);
    fuzz_require(g_cmd_sema >= 0, "the command semaphore is created");
    sctrlHENSetStartModuleHandler(&previous_hook);
    g_previous_handler = sctrlHENSetStartModuleHandler(&on_module_start);
    g_hook_installed = 1;
  }
};

Rig& rig() {
  static Rig* const made = new Rig();
  return *made;
}

// What a record's name asks of the plugin, read independently of the hook.
uint8_t expected_command(const uint8_t* record) {
  const char* field = reinterpret_cast<const char*>(record + kNameOffset);
  const size_t length = strnlen(field, kNameField);
  if (length == kNameField) {
    return CMD_NONE;
  }
  const std::string_view name(field, length);
  if (name == "camera_plugin_module" || name == "skype_main_plugin") {
    return CMD_QUIT_KEEP;
  }
  if (name == "opening_plugin_module") {
    return CMD_QUIT;
  }
  return CMD_NONE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rig& r = rig();
  r.console.run_for(1);
  g_command = CMD_NONE;
  g_quit_pending = CMD_NONE;
  uint8_t last_posted = CMD_NONE;
  bool keep_asked = false;
  bool quit_asked = false;

  for (size_t at = 0; at < size; at += kRecordBytes) {
    const size_t take = size - at < kRecordBytes ? size - at : kRecordBytes;
    auto record = std::make_unique<uint8_t[]>(kRecordBytes);
    std::memset(record.get(), kFillByte, kRecordBytes);
    std::memcpy(record.get(), data + at, take);
    uint8_t before[kRecordBytes];
    std::memcpy(before, record.get(), kRecordBytes);

    const size_t calls_before = g_previous.calls;
    // new[] gives memory aligned for any object, the record's words included.
    auto* module = static_cast<SceModule*>(static_cast<void*>(record.get()));
    const int32_t result = on_module_start(module);

    fuzz_require(g_previous.calls == calls_before + 1 && g_previous.last == module,
                 "the hook hands every record on to the hook it replaced, once");
    fuzz_require(result == kPreviousResult + static_cast<int32_t>(g_previous.calls),
                 "the hook returns what the replaced hook returned");
    fuzz_require(std::memcmp(before, record.get(), kRecordBytes) == 0, "the hook leaves the record alone");

    const uint8_t expected = expected_command(record.get());
    if (expected != CMD_NONE) {
      last_posted = expected;
      keep_asked = keep_asked || expected == CMD_QUIT_KEEP;
      quit_asked = quit_asked || expected == CMD_QUIT;
    }
    fuzz_require(g_command == last_posted, "the slot holds the last command posted");
  }
  const uint8_t latched = keep_asked ? CMD_QUIT_KEEP : quit_asked ? CMD_QUIT : CMD_NONE;
  fuzz_require(g_quit_pending == latched, "the stand-down latch keeps CMD_QUIT_KEEP over CMD_QUIT");
  return 0;
}
