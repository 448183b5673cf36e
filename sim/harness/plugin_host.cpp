#include "sim/harness/plugin_host.h"

#include <algorithm>

#include "sim/model/devices/utility_modules.h"
#include "sim/model/kernel/fatal.h"

namespace sim::run {

namespace {

using CommandObserver = void (*)(uint8_t);
using FrameObserver = void (*)(const SkinTracker*);

// The plugin's observers are plain function pointers, so they find their host
// through the console that is running them. Consoles never run at once.
std::vector<PluginHost*>& hosts() {
  static std::vector<PluginHost*> all;
  return all;
}

constexpr const char* kPluginThreads[] = {"cs_mgr_thread", "tizo_thread", "video_thread"};

template <class Fn>
Fn exported(const LoadedModule& module, const char* mangled, const char* what) {
  void* symbol = module.symbol(mangled);
  if (symbol == nullptr) {
    fatal("the plugin %s does not export %s", module.path.c_str(), what);
  }
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

PluginHost::PluginHost(Console& console, const std::string& plugin_path, Mode mode)
    : console_(console), mode_(mode) {
  if (mode == Mode::vsh) {
    console_.register_module("VshControl");
  }
  module_ = &console_.load_module_file(plugin_path);
  CommandObserver* command_slot = global<CommandObserver>("g_command_observer");
  FrameObserver* frame_slot = global<FrameObserver>("g_frame_observer");
  if (command_slot == nullptr || frame_slot == nullptr) {
    fatal("the plugin %s has no g_command_observer or g_frame_observer", plugin_path.c_str());
  }
  *command_slot = &command_trampoline;
  *frame_slot = &frame_trampoline;
  hosts().push_back(this);
}

PluginHost::~PluginHost() { std::erase(hosts(), this); }

PluginHost* PluginHost::of_current_console() {
  Console* current = Console::current();
  for (PluginHost* host : hosts()) {
    if (&host->console_ == current) return host;
  }
  return nullptr;
}

void PluginHost::command_trampoline(uint8_t command) {
  PluginHost* host = of_current_console();
  if (host != nullptr && host->on_command) host->on_command(command);
}

void PluginHost::frame_trampoline(const SkinTracker* tracker) {
  PluginHost* host = of_current_console();
  if (host != nullptr && host->on_frame) host->on_frame(tracker);
}

SkinTracker* PluginHost::tracker() const {
  SkinTracker** slot = global<SkinTracker*>("g_tracker");
  return slot != nullptr ? *slot : nullptr;
}

TrackerCalls PluginHost::tracker_calls() const {
  // Member functions take the object as their first argument in the
  // platform's C++ ABI, so the exported methods are called as plain functions.
  TrackerCalls calls;
  calls.enable_frame_sync = exported<void (*)(SkinTracker*)>(*module_, "_ZN11SkinTracker17enable_frame_syncEv",
                                                             "SkinTracker::enable_frame_sync");
  calls.try_take_frame = exported<uint8_t (*)(SkinTracker*)>(*module_, "_ZN11SkinTracker14try_take_frameEv",
                                                             "SkinTracker::try_take_frame");
  calls.release_frame = exported<int32_t (*)(SkinTracker*)>(*module_, "_ZN11SkinTracker13release_frameEv",
                                                            "SkinTracker::release_frame");
  return calls;
}

bool PluginHost::set_storage(bool on) {
  if (on) {
    if (console_.modules().find(kStorageDriver) != nullptr) return false;
    console_.register_module(kStorageDriver);
    return true;
  }
  return console_.unregister_module(kStorageDriver);
}

std::vector<std::string> PluginHost::plugin_threads() const {
  std::vector<std::string> names;
  const Scheduler& scheduler = console_.scheduler();
  for (int32_t id : scheduler.thread_ids()) {
    const std::string& name = scheduler.thread_name(id);
    if (std::find(std::begin(kPluginThreads), std::end(kPluginThreads), name) != std::end(kPluginThreads)) {
      names.push_back(name);
    }
  }
  return names;
}

bool PluginHost::camera_modules_loaded() {
  const UtilityModules& modules = console_.device<UtilityModules>();
  return modules.usb_loaded(4) && modules.usb_loaded(2) && modules.av_loaded(0);
}

const char* command_name(uint8_t command) {
  static constexpr const char* kNames[] = {"CMD_NONE",      "CMD_START", "CMD_STOP",
                                           "CMD_QUIT_KEEP", "CMD_QUIT",  "CMD_START_DETACH"};
  return command < std::size(kNames) ? kNames[command] : "CMD_NONE";
}

}  // namespace sim::run
