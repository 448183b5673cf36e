// The plugin loaded into a simulated console, in the system menu or in a
// game, with what it does recorded: the commands its manager carries out and
// the frames its capture completes. Tests read its globals by name, as a
// debugger would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/modules.h"
#include "tests/support/sim_rig.h"

class SkinTracker;

namespace test_support {

enum class Mode { vsh, game };

struct CommandRecord {
  uint64_t t_us;
  uint8_t command;
};

class PluginRig : public SimRig {
 public:
  explicit PluginRig(Mode mode, const sim::Config& config = {});
  ~PluginRig();

  sim::LoadedModule& module() { return *module_; }
  template <class T>
  T& global(const char* name) {
    T* p = module_->global<T>(name);
    EXPECT_NE(p, nullptr) << name;
    return *p;
  }
  SkinTracker* tracker() { return global<SkinTracker*>("g_tracker"); }

  const std::vector<CommandRecord>& commands() const;
  std::vector<uint8_t> command_values() const;
  size_t frames_completed() const;

  // USB mass-storage mode: its driver appears or goes.
  void storage(bool on);
  // The plugin's threads that still exist, by name.
  std::vector<std::string> plugin_threads() const;
  bool camera_modules_loaded();
  // Runs the console until t_us (console time since the load).
  void run_to(uint64_t t_us) { console().run_until(t_us); }

 private:
  sim::LoadedModule* module_ = nullptr;
};

}  // namespace test_support
