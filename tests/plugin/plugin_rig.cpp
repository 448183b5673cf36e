/*
 * Loads the plugin through a PluginHost on the rig's console and hooks the host's watch callbacks,
 * so each command the manager carries out is logged with the console time and each completed frame
 * is counted.
 */
#include "tests/plugin/plugin_rig.h"

namespace test_support {

PluginRig::PluginRig(Mode mode, const sim::Config& config, std::unique_ptr<sim::FrameSource> source)
    : SimRig(std::move(source), config), host_(std::make_unique<sim::PluginHost>(console(), TIZO_PLUGIN_PATH, mode)) {
  host_->watch().on_command = [this](uint8_t command) { commands_.push_back({now_us(), command}); };
  host_->watch().on_frame = [this](const sim::TrackerView& /*tracker*/) { ++frames_; };
}

std::vector<uint8_t> PluginRig::command_values() const {
  std::vector<uint8_t> values;
  for (const CommandRecord& c : commands_) {
    values.push_back(c.command);
  }
  return values;
}

}  // namespace test_support
