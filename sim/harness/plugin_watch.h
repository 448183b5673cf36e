// What the plugin's threads do, learnt as a debugger would: from the platform
// calls they make and from the plugin's plain-named state, without any help
// from the plugin's code.
//
// - A command is carried out when the manager, woken on its semaphore, makes
//   its next call after acting on it: its short sleep, the deletion of its
//   semaphore (after a detach) or its exit (after a quit). The command is the
//   one the manager read as it woke: the latched stand-down if there was one,
//   else the slot. CMD_NONE and values that are no command are not reported.
// - A frame is complete when the capture thread, after a frame read that
//   delivered data, begins its next frame with its lens-direction query; the
//   tracker is g_instance, read as it is then.
// - An overlay pass takes the box for its cross as the monitor thread writes
//   the data cache back (the pass's first call), for the tracker published
//   then (g_tracker); it has drawn once the monitor, after the pass's
//   frame-buffer query found a buffer on display and the same tracker still
//   published, makes its next call.
// - A client frame is taken when the client thread (in the plugin's test
//   variant) makes its next call after counting one more frame taken.
//
// Each report comes at the same console instant as the plugin's own statement
// that finished the work, since the plugin's code takes no console time. Set
// it as the console's call watcher; one watch per console. Host-only.
#pragma once

#include <cstdint>
#include <functional>

#include "analysis/region.h"
#include "sim/harness/plugin_memory.h"
#include "sim/model/kernel/console.h"

namespace sim {

// Where the plugin keeps the state the watch reads, as host views of the
// plugin's globals, and how its records are laid out. The command fields are
// null where no manager runs, the client fields for a plugin without the test
// client.
struct PluginState {
  const PluginMemory* memory = nullptr;
  const uint8_t* command = nullptr;       // g_command
  const uint8_t* quit_pending = nullptr;  // g_quit_pending
  const void* instance = nullptr;         // g_instance, a tracker pointer
  const void* tracker = nullptr;          // g_tracker, a tracker pointer
  const uint32_t* client_frames = nullptr;  // g_client_frames
  const RegionBox* client_box = nullptr;    // g_client_box
};

class PluginWatch : public CallWatcher {
 public:
  PluginWatch(Console& console, const PluginState& state);
  ~PluginWatch() override;
  PluginWatch(const PluginWatch&) = delete;
  PluginWatch& operator=(const PluginWatch&) = delete;

  // Called on simulated threads, inside the console: they must not block or
  // make platform calls.
  std::function<void(uint8_t command)> on_command;
  std::function<void(const TrackerView& tracker)> on_frame;
  std::function<void(const RegionBox& box)> on_client;
  // The tracker's id (plugin_memory.h).
  std::function<void(uint64_t tracker)> on_overlay_begin;
  std::function<void(uint64_t tracker)> on_overlay_drawn;

  void on_call(const CallSite& site, int32_t thread_id) override;
  void on_return(const CallSite& site, int32_t thread_id, int64_t result) override;

 private:
  enum class Role : uint8_t { other, manager, monitor, capture, client };
  Role role_of(int32_t thread_id) const;

  Console& console_;
  PluginState state_;
  uint8_t pending_command_ = 0;   // read by the manager as it woke
  int32_t frame_thread_ = -1;     // the capture thread with a frame in progress
  uint32_t client_frames_seen_ = 0;
  uint64_t published() const { return state_.memory->pointer_at(state_.tracker); }

  uint64_t pass_tracker_ = 0;  // of the overlay pass under way
  int32_t drawing_thread_ = -1;                // the monitor, while a pass draws
};

}  // namespace sim
