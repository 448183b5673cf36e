// The monitor thread and the start-module hook.
#include "plugin/monitor.h"

#include "platform/threadman.h"
#include "plugin/manager.h"
#include "plugin/overlay.h"

// Null while the storage driver is absent; outside the system menu it is never looked up, so it
// stays null.
SceModule* g_storage = nullptr;
StartModuleHandler g_previous_handler = nullptr;
uint8_t g_hook_installed = 0;

namespace {

constexpr uint32_t kStartupDelayUs = 7000000;
constexpr uint32_t kPassDelayUs = 1;

// Stops at the first difference or at a's end, so a name that is only a prefix of the other does
// not match.
bool same_name(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace

int32_t detect_vsh() {
  if (sceKernelFindModuleByName("VshControl") != nullptr) {
    return 1;
  }
  // The manager starts one tracker and then ends itself, so later posts from this thread or the
  // hook are not acted on.
  cs_mgr_post(CMD_START_DETACH);
  return 0;
}

int32_t on_module_start(SceModule* module) {
  const char* name = reinterpret_cast<const char*>(module) + 8;
  if (same_name(name, "camera_plugin_module")) {
    cs_mgr_post(CMD_QUIT_KEEP);
  }
  if (same_name(name, "skype_main_plugin")) {
    cs_mgr_post(CMD_QUIT_KEEP);
  }
  if (same_name(name, "opening_plugin_module")) {
    cs_mgr_post(CMD_QUIT);
  }
  // Other plugins hook module starts too; dropping the handler we replaced
  // would silently switch theirs off.
  if (g_previous_handler != nullptr) {
    return g_previous_handler(module);
  }
  return 0;
}

int32_t tizo_thread(uint32_t /*args*/, void* /*argp*/) {
  sceKernelDelayThread(kStartupDelayUs);
  g_previous_handler = sctrlHENSetStartModuleHandler(&on_module_start);
  g_hook_installed = 1;
  const int32_t vsh = detect_vsh();
  for (;;) {
    if (g_tracker != nullptr && g_storage == nullptr) {
      draw_overlay(g_tracker);
    }
    if (vsh == 1) {
      g_storage = sceKernelFindModuleByName("sceUSB_Stor_Driver");
      // A post happens only when the tracker and storage mode disagree, so a steady state posts
      // nothing per pass.
      if (g_tracker != nullptr && g_storage != nullptr) {
        cs_mgr_post(CMD_STOP);
      } else if (g_tracker == nullptr && g_storage == nullptr) {
        cs_mgr_post(CMD_START);
      }
    }
    sceKernelDelayThread(kPassDelayUs);
  }
}
