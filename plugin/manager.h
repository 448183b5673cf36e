// The command manager: the thread that owns the work buffer and the tracker.
//
// Every change of the plugin's state is a one-byte command posted by the
// monitor thread or the start-module hook and carried out by "cs_mgr_thread",
// one command per wake-up. The manager is the most urgent of the plugin's
// threads, so a post runs before the poster's next statement unless the
// manager is blocked inside a platform call.
//
// There is one command slot: a post replaces a command that has not been read.
// The two stand-down commands (CMD_QUIT_KEEP, CMD_QUIT) are also latched apart
// from the slot, so that no later post, and no clearing of the slot, can erase
// them; a pending CMD_QUIT_KEEP wins over CMD_QUIT because the camera
// application needs its modules.
//
// g_tracker is written only by the manager and read by the monitor, the
// overlay and in-process clients without a lock. The manager withdraws it
// before it destroys a tracker, so a reader that checks g_tracker again after
// each of its own platform calls never touches a tracker being destroyed.
#pragma once

#include <cstdint>

#include "plugin/commands.h"
#include "tracker/skin_tracker.h"

// The manager binds its trackers for direct decoding (the decoder writes into
// the image), so the work buffer is the tracker's direct-decoding layout.
inline constexpr uint32_t kWorkBufferBytes = kWorkBufferSizeDirect;
// The plugin's threads' priorities: the manager most urgent, the monitor
// (the overlay's passes) next, the capture thread least.
inline constexpr int32_t kManagerPriority = 1;
inline constexpr int32_t kMonitorPriority = 16;
inline constexpr uint8_t kCapturePriority = 64;
inline constexpr const char* kManagerThreadName = "cs_mgr_thread";
inline constexpr const char* kManagerSemaName = "cs_mgr_sema";

extern int32_t g_cmd_sema;
extern uint8_t g_command;
extern uint8_t g_quit_pending;  // CMD_NONE, CMD_QUIT_KEEP or CMD_QUIT
extern SkinTracker* g_tracker;
extern uint8_t* g_work_buf;
extern uint8_t g_mgr_running;   // 1 from the manager's start until it ends

// Stores the command and signals the manager. The signal's result is ignored:
// when the semaphore is full the manager is already due to wake, and when it is
// gone nobody listens any more.
void cs_mgr_post(uint8_t command);

// The manager thread's entry. Ends itself after CMD_START_DETACH, CMD_QUIT_KEEP
// or CMD_QUIT. A stand-down latched before its first 6 s are over ends it at
// its first wake-up without taking the work buffer.
int32_t cs_mgr_thread(uint32_t args, void* argp);

// Deletes "cs_mgr_sema" unless it is deleted already: the manager does when it
// detaches, module_stop when the manager ended any other way. Once deleted,
// its id may come to name another kernel object, so it is never deleted twice.
void cs_mgr_delete_sema();
