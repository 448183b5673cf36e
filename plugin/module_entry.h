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

// The record the loader reads: attribute, version (minor, major) and name.
struct ModuleInfo {
  uint16_t attribute;
  uint8_t version[2];
  char name[28];
};

inline constexpr uint16_t kModuleKernel = 0x1000;

extern "C" {
extern const ModuleInfo module_info;
int32_t module_start(uint32_t args, void* argp);
int32_t module_stop(uint32_t args, void* argp);
}

extern int32_t g_mgr_thid;
extern int32_t g_monitor_thid;
