// The monitor thread "tizo_thread": watches the console and draws.
//
// It decides once whether the plugin runs in the system menu (VSH) or in a
// game, installs the start-module hook, and then loops: it draws the overlay
// while a tracker exists and USB storage mode is off, and in the VSH it posts
// CMD_STOP when storage mode comes on and CMD_START when it is off and no
// tracker exists. It never changes the tracker itself; only the manager ends it.
//
// The hook runs on whichever thread starts a module. It posts CMD_QUIT_KEEP for
// the camera application and the Skype plugin, CMD_QUIT for the opening
// plugin, then hands the module on to the hook it replaced.
#pragma once

#include <cstdint>

#include "platform/loadcore.h"
#include "platform/systemctrl.h"

// The last lookup of the USB storage driver; only whether it is null counts.
extern SceModule* g_storage;

// The hook that was installed before ours, called after our own checks.
extern StartModuleHandler g_previous_handler;
// 1 once ours is installed.
extern uint8_t g_hook_installed;

inline constexpr const char* kMonitorThreadName = "tizo_thread";

int32_t tizo_thread(uint32_t args, void* argp);

// 1 in the system menu; in a game posts CMD_START_DETACH and returns 0.
int32_t detect_vsh();

// The start-module hook. Returns the previous hook's result, 0 without one.
int32_t on_module_start(SceModule* module);
