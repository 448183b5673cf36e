// Module start and stop.
#include "plugin/module_entry.h"

#include "platform/systemctrl.h"
#include "platform/threadman.h"
#include "plugin/heap.h"
#include "plugin/manager.h"
#include "plugin/monitor.h"
#include "tracker/skin_tracker.h"

int32_t g_mgr_thid = -1;
int32_t g_monitor_thid = -1;

namespace {

constexpr int32_t kManagerStackBytes = 0x2000;
constexpr int32_t kMonitorStackBytes = 0x8000;

// The manager may still be in its first 6 seconds when the module is stopped,
// and then needs the teardown's module unloads; 10 s covers both.
constexpr uint32_t kStopPollUs = 10000;
constexpr uint32_t kStopWaitUs = 10000000;

}  // namespace

extern "C" int32_t module_start(uint32_t args, void* argp) {
  g_cmd_sema = sceKernelCreateSema(kManagerSemaName, 0, 2, 2, nullptr);
  g_mgr_thid = sceKernelCreateThread(kManagerThreadName, &cs_mgr_thread, kManagerPriority,
                                     kManagerStackBytes, 0, nullptr);
  if (g_mgr_thid >= 0) {
    sceKernelStartThread(g_mgr_thid, args, argp);
  }
  g_monitor_thid = sceKernelCreateThread(kMonitorThreadName, &tizo_thread, kMonitorPriority,
                                         kMonitorStackBytes, 0, nullptr);
  if (g_monitor_thid >= 0) {
    sceKernelStartThread(g_monitor_thid, args, argp);
  }
  return 0;
}

extern "C" int32_t module_stop(uint32_t /*args*/, void* /*argp*/) {
  if (g_mgr_running == 1) {
    // The manager tears down in its own order; cutting it off in the middle of
    // a teardown would leave the camera stack half up.
    cs_mgr_post(CMD_QUIT);
    for (uint32_t waited_us = 0; g_mgr_running == 1 && waited_us < kStopWaitUs;
         waited_us += kStopPollUs) {
      sceKernelDelayThread(kStopPollUs);
    }
    if (g_mgr_running == 1) {
      sceKernelTerminateDeleteThread(g_mgr_thid);
      g_mgr_running = 0;
    }
  }
  // Without a manager nobody reads the command semaphore any more; after a
  // quit it is still there, after a detach the manager deleted it itself.
  cs_mgr_delete_sema();
  // After a detach (or a manager that never finished) the tracker and the
  // monitor are still ours to end.
  if (g_monitor_thid >= 0) {
    sceKernelTerminateDeleteThread(g_monitor_thid);
    g_monitor_thid = -1;
  }
  SkinTracker* tracker = g_tracker;
  g_tracker = nullptr;
  if (tracker != nullptr) {
    heap_delete(tracker);
  }
  if (g_work_buf != nullptr) {
    heap_free(g_work_buf);
    g_work_buf = nullptr;
  }
  if (g_hook_installed == 1) {
    sctrlHENSetStartModuleHandler(g_previous_handler);
    g_hook_installed = 0;
  }
  // Last, the heap's block goes back to user memory, or each load of the
  // module would keep 1 MiB for good. Should anything still live in it (a
  // tracker whose manager was cut off in its teardown), it stays: nothing may
  // be freed from under its user.
  heap_release();
  return 0;
}
