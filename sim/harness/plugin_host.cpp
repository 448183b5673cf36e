/*
 * Loads the plugin into a simulated console and connects the harness to it. The constructor boots
 * the system software and then loads one of two builds: a console module run on the emulated
 * processor, or a host-built shared object. It picks the PluginMemory reader that matches that
 * build's layout, resolves the plugin globals the watch reads, and installs a PluginWatch. Later
 * queries read through that reader, the scheduler and the console's devices.
 */
#include "sim/harness/plugin_host.h"

#include <algorithm>
#include <filesystem>

#include "platform/threadman.h"
#include "platform/utility.h"
#include "plugin/manager.h"
#include "plugin/monitor.h"
#include "sim/harness/client/tracker_client.h"
#include "sim/harness/console_module.h"
#include "sim/harness/plugin_costs.h"
#include "sim/model/devices/utility_modules.h"
#include "sim/model/kernel/fatal.h"
#include "sim/model/system/system_software.h"
#include "tracker/skin_tracker.h"

namespace sim {

namespace {

// The test client's thread is kept out of this list, so plugin_threads reports only these three
// while is_plugin_thread also accepts the client.
constexpr const char* kPluginThreads[] = {kManagerThreadName, kMonitorThreadName, kCaptureThreadName};

}  // namespace

PluginHost::PluginHost(Console& console, const std::string& plugin_path, Mode mode)
    : console_(console), mode_(mode), emulated_(is_console_module_path(plugin_path)) {
  // Booting first means the mode's system modules are already present when the plugin's
  // module_start runs.
  console_.device<SystemSoftware>().boot(mode);
  if (emulated_) {
    module_ = &load_console_module(console_, plugin_path);
    // The debug ELF must sit beside the module with the same stem (plugin.prx gives plugin.elf);
    // its record offsets come from there.
    const std::string elf = std::filesystem::path(plugin_path).replace_extension(".elf").string();
    memory_ = console_plugin_memory(console_.address_space(), elf);
  } else {
    module_ = &console_.load_module_file(plugin_path);
    memory_ = host_plugin_memory();
  }
  // Each required_symbol is fatal on a missing global, so a plugin lacking one stops here with
  // that global's name.
  tracker_slot_ = required_symbol("g_tracker");
  heap_ = required_symbol("g_heap");
  PluginState state;
  state.memory = memory_.get();
  state.command = global<uint8_t>("g_command");
  state.quit_pending = global<uint8_t>("g_quit_pending");
  state.instance = required_symbol("g_instance");
  state.tracker = tracker_slot_;
  // Only builds with the test client have these globals, so they are probed rather than required;
  // otherwise both stay null and the watch skips client reports.
  if (module_->symbol("g_client_frames") != nullptr) {
    state.client_frames = global<uint32_t>("g_client_frames");
    state.client_box = global<RegionBox>("g_client_box");
  }
  // Built last, once the state is complete; the watch registers itself as the console's call
  // watcher.
  watch_ = std::make_unique<PluginWatch>(console_, state);
  // The host build's code takes the console's time by its routines' costs;
  // the emulated one by the instructions it executes.
  if (!emulated_) console_.meter_routines(*module_, plugin_routine_costs());
}

bool is_plugin_thread(std::string_view name) {
  return std::find(std::begin(kPluginThreads), std::end(kPluginThreads), name) != std::end(kPluginThreads) ||
         name == kClientThreadName;
}

bool is_console_module_path(const std::string& path) {
  return std::filesystem::path(path).extension() == ".prx";
}

void* PluginHost::required_symbol(const char* name) const {
  void* symbol = module_->symbol(name);
  if (symbol == nullptr) {
    fatal("the plugin %s has no %s", module_->path.c_str(), name);
  }
  return symbol;
}

uint32_t PluginHost::heap_bytes_in_use() const { return memory_->heap_bytes_in_use(heap_); }

void PluginHost::start_client() {
  // The emulated build never carries the client, so this fails before any symbol lookup.
  if (emulated_) fatal("the plugin %s carries no test client", module_->path.c_str());
  // The thread's entry is the plugin's own code, so unloading the plugin ends
  // it with the plugin's other threads.
  const auto entry = reinterpret_cast<SceKernelThreadEntry>(required_symbol("tracker_client_thread"));
  const int32_t id = sceKernelCreateThread(kClientThreadName, entry, kClientPriority, kClientStackBytes, 0, nullptr);
  // A negative id is a kernel error code, printed in hex.
  if (id < 0) {
    fatal("cannot create the client thread: 0x%08X", static_cast<unsigned>(id));
  }
  sceKernelStartThread(id, 0, nullptr);
}

std::vector<std::string> PluginHost::plugin_threads() const {
  std::vector<std::string> names;
  const Scheduler& scheduler = console_.scheduler();
  // Only names in kPluginThreads are kept, so the client thread never appears; two live threads
  // with one name give two entries.
  for (int32_t id : scheduler.thread_ids()) {
    const std::string& name = scheduler.thread_name(id);
    if (std::find(std::begin(kPluginThreads), std::end(kPluginThreads), name) != std::end(kPluginThreads)) {
      names.push_back(name);
    }
  }
  return names;
}

// False as soon as any one of the three modules is not loaded.
bool PluginHost::camera_modules_loaded() {
  const UtilityModules& modules = console_.device<UtilityModules>();
  return modules.usb_loaded(kUsbModuleCamera) && modules.usb_loaded(kUsbModuleAccessoryBase) &&
         modules.av_loaded(kAvModuleCodec);
}

}  // namespace sim
