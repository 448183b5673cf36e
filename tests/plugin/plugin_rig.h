// The plugin loaded into a simulated console, in the system menu or in a
// game, with what it does recorded: the commands its manager carries out and
// the frames its capture completes. Tests read its globals by name, as a
// debugger would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/model/kernel/modules.h"
#include "sim/harness/plugin_host.h"
#include "sim/model/system/usb_storage.h"
#include "tests/support/sim_rig.h"

namespace test_support {

using Mode = sim::Mode;

struct CommandRecord {
  uint64_t t_us;
  uint8_t command;
};

class PluginRig : public SimRig {
 public:
  // The camera films source, or synthetic frames when it is null.
  explicit PluginRig(Mode mode, const sim::Config& config = {}, std::unique_ptr<sim::FrameSource> source = nullptr);

  sim::PluginHost& host() { return *host_; }
  sim::LoadedModule& module() { return host_->module(); }
  template <class T>
  T& global(const char* name) {
    T* p = host_->global<T>(name);
    EXPECT_NE(p, nullptr) << name;
    return *p;
  }
  // The manager has published a tracker (g_tracker).
  bool has_tracker() const { return static_cast<bool>(host_->tracker()); }

  const std::vector<CommandRecord>& commands() const { return commands_; }
  std::vector<uint8_t> command_values() const;
  size_t frames_completed() const { return frames_; }

  // USB mass-storage mode: its driver appears or goes.
  void storage(bool on) { console().device<sim::UsbStorage>().set(on); }
  // The plugin's threads that still exist, by name.
  std::vector<std::string> plugin_threads() const { return host_->plugin_threads(); }
  bool camera_modules_loaded() { return host_->camera_modules_loaded(); }
  // Runs the console until t_us (console time since the load).
  void run_to(uint64_t t_us) { console().run_until(t_us); }

 private:
  std::unique_ptr<sim::PluginHost> host_;
  std::vector<CommandRecord> commands_;
  size_t frames_ = 0;
};

}  // namespace test_support
