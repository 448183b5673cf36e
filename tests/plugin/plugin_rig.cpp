#include "tests/plugin/plugin_rig.h"

#include <gtest/gtest.h>

#include "sim/modules.h"

namespace test_support {

namespace {

// The observers are plain function pointers inside the plugin, so they record
// for the one rig alive at a time.
sim::Console* g_console = nullptr;

std::vector<CommandRecord>& command_log() {
  static std::vector<CommandRecord> log;
  return log;
}

size_t& frame_count() {
  static size_t count = 0;
  return count;
}

void on_command(uint8_t command) { command_log().push_back({g_console->now_us(), command}); }
void on_frame(const SkinTracker* /*tracker*/) { ++frame_count(); }

}  // namespace

PluginRig::PluginRig(Mode mode, const sim::Config& config) : SimRig(nullptr, config) {
  command_log().clear();
  frame_count() = 0;
  g_console = &console();
  if (mode == Mode::vsh) {
    console().register_module("VshControl");
  }
  module_ = &console().load_module_file(TIZO_PLUGIN_PATH);
  using CommandObserver = void (*)(uint8_t);
  using FrameObserver = void (*)(const SkinTracker*);
  global<CommandObserver>("g_command_observer") = &on_command;
  global<FrameObserver>("g_frame_observer") = &on_frame;
}

PluginRig::~PluginRig() { g_console = nullptr; }

const std::vector<CommandRecord>& PluginRig::commands() const { return command_log(); }

std::vector<uint8_t> PluginRig::command_values() const {
  std::vector<uint8_t> values;
  for (const CommandRecord& c : command_log()) {
    values.push_back(c.command);
  }
  return values;
}

size_t PluginRig::frames_completed() const { return frame_count(); }

void PluginRig::storage(bool on) {
  if (on) {
    console().register_module("sceUSB_Stor_Driver");
  } else {
    console().unregister_module("sceUSB_Stor_Driver");
  }
}

std::vector<std::string> PluginRig::plugin_threads() const {
  std::vector<std::string> names;
  const sim::Scheduler& scheduler = const_cast<PluginRig*>(this)->console().scheduler();
  for (int32_t id : scheduler.thread_ids()) {
    const std::string& name = scheduler.thread_name(id);
    if (name == "cs_mgr_thread" || name == "tizo_thread" || name == "video_thread") {
      names.push_back(name);
    }
  }
  return names;
}

bool PluginRig::camera_modules_loaded() {
  return modules().usb_loaded(4) && modules().usb_loaded(2) && modules().av_loaded(0);
}

}  // namespace test_support
