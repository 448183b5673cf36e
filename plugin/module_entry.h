// The module's record and the entry points the module loader calls.
//
// module_start creates the manager's command semaphore and starts the manager
// and the monitor, then returns 0 at once; both threads sleep for their first
// 6 and 7 seconds. module_stop stands the plugin down completely before it
// returns, because a loader may unload the module's code right after: no
// thread of the plugin's, no tracker, no work buffer, no command semaphore, no
// hook of ours and no memory block stays.
#pragma once

#include <cstdint>

#include "platform/module_file.h"

// What the module record says of the module: its name (the four letters
// between double quotes, as the loader shows it), kernel mode and version 1.1.
inline constexpr char kModuleName[] = "\"tizo\"";
inline constexpr uint16_t kModuleAttribute = module_file::kAttributeKernel;
inline constexpr uint8_t kModuleVersionMajor = 1;
inline constexpr uint8_t kModuleVersionMinor = 1;

// The record with the fields above and the given addresses; each target's own
// file defines module_info with it (module_console.cpp, module_host.cpp).
template <typename Word>
constexpr module_file::ModuleInfo<Word> tizo_module_info(Word gp, Word ent_top, Word ent_end,
                                                         Word stub_top, Word stub_end) {
  module_file::ModuleInfo<Word> info{};
  info.attribute = kModuleAttribute;
  info.version[0] = kModuleVersionMinor;
  info.version[1] = kModuleVersionMajor;
  static_assert(sizeof kModuleName <= sizeof info.name, "the name fits the record with its NUL");
  for (uint32_t i = 0; i < sizeof kModuleName; ++i) {
    info.name[i] = kModuleName[i];
  }
  info.gp = gp;
  info.ent_top = ent_top;
  info.ent_end = ent_end;
  info.stub_top = stub_top;
  info.stub_end = stub_end;
  return info;
}

extern "C" {
int32_t module_start(uint32_t args, void* argp);
int32_t module_stop(uint32_t args, void* argp);
}

extern int32_t g_mgr_thid;
extern int32_t g_monitor_thid;
