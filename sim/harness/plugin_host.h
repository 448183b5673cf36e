// The plugin module loaded into a simulated console, as the firmware's plugin
// loader does, with what it does reported to the host.
//
// Takes a console (made current, devices as the caller wants them) and the
// path of the plugin built as a shared object. In the system menu the host
// registers "VshControl" first, so the plugin finds itself there; in a game it
// does not. The plugin's module_start runs once the console runs.
//
// The plugin reports each command its manager carried out and each frame its
// capture completed through two function pointers of its own
// (g_command_observer, g_frame_observer); the host points them at itself and
// calls on_command / on_frame. Both are called on simulated threads, inside the
// plugin's code: they must not block and must not call into the console's
// platform functions.
//
// The host also reads the plugin's globals by name, as a debugger would, and
// offers the console-side changes the plugin watches (USB storage mode).
// Host-only; one host per console, on the host thread that runs the console.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/model/kernel/console.h"
#include "sim/model/kernel/modules.h"
#include "sim/harness/run/scenario.h"

class SkinTracker;

namespace sim::run {

// The client operations of the plugin's SkinTracker, as the loaded module
// exports them: an in-process client calls the plugin's own code.
struct TrackerCalls {
  void (*enable_frame_sync)(SkinTracker*) = nullptr;
  uint8_t (*try_take_frame)(SkinTracker*) = nullptr;
  int32_t (*release_frame)(SkinTracker*) = nullptr;
};

class PluginHost {
 public:
  PluginHost(Console& console, const std::string& plugin_path, Mode mode);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  Console& console() { return console_; }
  LoadedModule& module() { return *module_; }
  const LoadedModule& module() const { return *module_; }
  Mode mode() const { return mode_; }

  // A global of the plugin by its plain name, or null when it has none.
  template <class T>
  T* global(const char* name) const {
    return module_->global<T>(name);
  }
  // The tracker the manager has published (g_tracker), or null.
  SkinTracker* tracker() const;
  // The plugin's SkinTracker client operations; fatal if the module lacks one.
  TrackerCalls tracker_calls() const;

  // USB mass-storage mode: its driver appears or goes. Returns whether that
  // changed anything.
  bool set_storage(bool on);
  // The plugin's threads that still exist, by name, in id order.
  std::vector<std::string> plugin_threads() const;
  // USB modules 4 and 2 and the codec module are all loaded.
  bool camera_modules_loaded();

  // The manager carried out a command (CMD_START = 1 ... CMD_START_DETACH = 5).
  std::function<void(uint8_t command)> on_command;
  // The capture completed a frame of this tracker.
  std::function<void(const SkinTracker* tracker)> on_frame;

 private:
  static PluginHost* of_current_console();
  static void command_trampoline(uint8_t command);
  static void frame_trampoline(const SkinTracker* tracker);

  Console& console_;
  Mode mode_;
  LoadedModule* module_ = nullptr;
};

// "CMD_START" for 1 and so on; "CMD_NONE" for 0 and anything unknown.
const char* command_name(uint8_t command);

// The USB storage driver whose presence is storage mode.
inline constexpr const char* kStorageDriver = "sceUSB_Stor_Driver";

}  // namespace sim::run
