// The command manager thread.
#include "plugin/manager.h"

#include "plugin/heap.h"
#include "plugin/module_entry.h"
#include "platform/threadman.h"

int32_t g_cmd_sema = -1;
uint8_t g_command = CMD_NONE;
uint8_t g_quit_pending = CMD_NONE;
SkinTracker* g_tracker = nullptr;
uint8_t* g_work_buf = nullptr;
uint8_t g_mgr_running = 0;

namespace {

constexpr uint32_t kStartupDelayUs = 6000000;
constexpr uint32_t kAfterCommandDelayUs = 1;

bool g_cmd_sema_deleted = false;

// The work buffer is allocated once; when the heap could not give it, every
// later start tries again.
bool ensure_work_buffer() {
  if (g_work_buf == nullptr) {
    g_work_buf = static_cast<uint8_t*>(heap_alloc(kWorkBufferBytes));
  }
  return g_work_buf != nullptr;
}

void start_tracker() {
  if (!ensure_work_buffer()) {
    return;
  }
  SkinTracker* tracker = heap_new<SkinTracker>();
  if (tracker == nullptr) {
    return;
  }
  g_tracker = tracker;
  tracker->bind_buffers(g_work_buf, 1, 1);
  tracker->start(kCapturePriority);
}

// Withdraws the tracker from the other threads before its destructor blocks in
// the teardown, then destroys and frees it.
void destroy_tracker() {
  SkinTracker* tracker = g_tracker;
  g_tracker = nullptr;
  if (tracker != nullptr) {
    heap_delete(tracker);
  }
}

[[noreturn]] void end_manager() {
  g_mgr_running = 0;
  sceKernelExitDeleteThread(0);
  __builtin_unreachable();
}

[[noreturn]] void quit(uint8_t command) {
  if (command == CMD_QUIT_KEEP && g_tracker != nullptr) {
    g_tracker->keep_modules = 1;
  }
  destroy_tracker();
  if (g_work_buf != nullptr) {
    heap_free(g_work_buf);
    g_work_buf = nullptr;
  }
  if (g_monitor_thid >= 0) {
    sceKernelTerminateDeleteThread(g_monitor_thid);
    g_monitor_thid = -1;
  }
  end_manager();
}

}  // namespace

void cs_mgr_delete_sema() {
  if (!g_cmd_sema_deleted) {
    g_cmd_sema_deleted = true;
    sceKernelDeleteSema(g_cmd_sema);
  }
}

void cs_mgr_post(uint8_t command) {
  if (command == CMD_QUIT_KEEP || (command == CMD_QUIT && g_quit_pending != CMD_QUIT_KEEP)) {
    g_quit_pending = command;
  }
  g_command = command;
  sceKernelSignalSema(g_cmd_sema, 1);
}

int32_t cs_mgr_thread(uint32_t /*args*/, void* /*argp*/) {
  g_mgr_running = 1;
  sceKernelDelayThread(kStartupDelayUs);
  // A stand-down latched meanwhile (module_stop's) is carried out at the first
  // wake-up; taking 1 MiB of user memory for it would be for nothing.
  if (g_quit_pending == CMD_NONE) {
    ensure_work_buffer();
  }
  for (;;) {
    sceKernelWaitSema(g_cmd_sema, 1, nullptr);
    const uint8_t command = g_quit_pending != CMD_NONE ? g_quit_pending : g_command;
    switch (command) {
      case CMD_START:
      case CMD_START_DETACH:
        start_tracker();
        if (g_command == CMD_START_DETACH) {
          cs_mgr_delete_sema();
          end_manager();
        }
        break;
      case CMD_STOP:
        destroy_tracker();
        break;
      case CMD_QUIT_KEEP:
      case CMD_QUIT:
        quit(command);
      default:
        break;
    }
    g_command = CMD_NONE;
    sceKernelDelayThread(kAfterCommandDelayUs);
  }
}
