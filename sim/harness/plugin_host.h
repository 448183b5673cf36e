// The plugin module loaded into a simulated console, as the firmware's plugin
// loader does, and watched from outside as a debugger would.
//
// Takes a console (made current, devices as the caller wants them) and the
// path of the plugin: tizo.prx, the module file for the console, which runs on
// the emulated processor (its tizo.elf beside it), or the plugin built for
// the host as a shared object. It boots the system software in the mode asked
// for (in the system menu "VshControl" is loaded, so the plugin finds itself
// there), then loads the plugin; module_start runs once the console runs.
// What the plugin does is learnt from its platform calls and its plain-named
// state (sim/harness/plugin_watch.h), read in the layout of the build that
// runs (plugin_memory.h): nothing in the plugin's code exists for the host. A
// global the host needs and the plugin lacks is fatal, with its name.
//
// A host-built plugin with the test client (tizo_client_plugin) also carries
// a client of the tracker as console code; start_client starts its thread.
// Host-only; one host per console, on the host thread that runs the console.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/harness/plugin_memory.h"
#include "sim/harness/plugin_watch.h"
#include "sim/model/kernel/console.h"
#include "sim/model/kernel/modules.h"
#include "sim/model/system/mode.h"

namespace sim {

// The test client's thread, in the plugin's test variant.
inline constexpr const char* kClientThreadName = "client_thread";

// One of the plugin's threads by its name: its manager, monitor and capture
// thread, and the test client's.
bool is_plugin_thread(std::string_view name);

// A module file of the console's own (tizo.prx) rather than a host-built
// plugin, by its name.
bool is_console_module_path(const std::string& path);

class PluginHost {
 public:
  PluginHost(Console& console, const std::string& plugin_path, Mode mode);
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  Console& console() { return console_; }
  LoadedModule& module() { return *module_; }
  const LoadedModule& module() const { return *module_; }
  Mode mode() const { return mode_; }
  // The plugin runs on the emulated processor (tizo.prx).
  bool emulated() const { return emulated_; }
  const PluginMemory& memory() const { return *memory_; }

  // A global of the plugin by its plain name, as host bytes; fatal when the
  // plugin has none. Pointers in it are in the layout of memory().
  template <class T>
  T* global(const char* name) const {
    return static_cast<T*>(required_symbol(name));
  }
  // The tracker the manager has published (g_tracker), as it is now; empty
  // when there is none.
  TrackerView tracker() const { return memory_->tracker(memory_->pointer_at(tracker_slot_)); }
  // Bytes of the plugin's heap in use (g_heap).
  uint32_t heap_bytes_in_use() const;

  // The commands, frames and client frames the plugin reports; set the
  // watch's callbacks.
  PluginWatch& watch() { return *watch_; }

  // Starts the test client's thread ("client_thread", priority 32); fatal
  // when the plugin was built without it (tizo.prx never carries it).
  void start_client();

  // The plugin's threads that still exist, by name, in id order.
  std::vector<std::string> plugin_threads() const;
  // The USB accessory-base and camera modules and the codec module are all
  // loaded.
  bool camera_modules_loaded();

 private:
  void* required_symbol(const char* name) const;

  Console& console_;
  Mode mode_;
  bool emulated_ = false;
  LoadedModule* module_ = nullptr;
  std::unique_ptr<PluginMemory> memory_;
  const void* tracker_slot_ = nullptr;
  const void* heap_ = nullptr;
  std::unique_ptr<PluginWatch> watch_;
};

}  // namespace sim
