/*
 * Turns the plugin's platform calls into harness events. The console reports each call and return
 * here. on_return marks what a call has just finished: the manager's semaphore wait yields a
 * command, a successful read by the capture thread, or a frame-buffer query in an overlay pass.
 * on_call fires the matching callback on that thread's next call, when the command, frame or
 * drawing is complete. Progress is carried between the two in pending_command_, frame_thread_,
 * drawing_thread_, pass_tracker_ and client_frames_seen_.
 */
#include "sim/harness/plugin_watch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "plugin/commands.h"
#include "plugin/manager.h"
#include "plugin/monitor.h"
#include "sim/harness/plugin_calls.h"
#include "sim/harness/plugin_host.h"
#include "sim/model/devices/display.h"
#include "sim/model/kernel/call.h"
#include "tracker/skin_tracker.h"

namespace sim {

namespace {

uint32_t call_id(const char* name) { return intern_call(name); }

}  // namespace

// Becomes the console's one call watcher, replacing any earlier one.
PluginWatch::PluginWatch(Console& console, const PluginState& state) : console_(console), state_(state) {
  console_.set_call_watcher(this);
}

PluginWatch::~PluginWatch() {
  // Cleared only if still registered, so a newer watcher on the same console is left alone.
  if (console_.call_watcher() == this) console_.set_call_watcher(nullptr);
}

PluginWatch::Role PluginWatch::role_of(int32_t thread_id) const {
  const std::string& name = console_.scheduler().thread_name(thread_id);
  if (name == kManagerThreadName) return Role::manager;
  if (name == kMonitorThreadName) return Role::monitor;
  if (name == kCaptureThreadName) return Role::capture;
  if (name == kClientThreadName) return Role::client;
  return Role::other;
}

void PluginWatch::on_call(const CallSite& site, int32_t thread_id) {
  // Interned once, on the first call, and shared by every watch.
  static const auto kCommandDone = [] {
    std::array<uint32_t, std::size(plugin_calls::kCommandDone)> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = call_id(plugin_calls::kCommandDone[i]);
    return ids;
  }();
  static const uint32_t kFrameBegins = call_id(plugin_calls::kFrame[plugin_calls::kFrameBegins]);
  static const uint32_t kPassBegins = call_id(plugin_calls::kPass[plugin_calls::kPassBegins]);
  // Every platform call of every thread comes through here, so a thread's name
  // is looked up only once a cheaper test says the call may matter.
  const uint32_t id = site.id();
  // Checked first, so a call that ends one pass and begins the next reports the earlier drawing
  // before the new begin.
  if (drawing_thread_ == thread_id) {
    drawing_thread_ = -1;
    if (on_overlay_drawn) on_overlay_drawn(pass_tracker_);
  }
  // The write-back also begins a frame, so the monitor role separates a pass from a capture
  // thread's frame.
  if (id == kPassBegins && state_.tracker != nullptr && role_of(thread_id) == Role::monitor) {
    pass_tracker_ = published();
    if (on_overlay_begin && pass_tracker_ != 0) on_overlay_begin(pass_tracker_);
  }
  // Only one of command, frame and client is reported per call. A command above kLastCommand is
  // cleared without a callback.
  if (pending_command_ != CMD_NONE && std::find(kCommandDone.begin(), kCommandDone.end(), id) != kCommandDone.end() &&
      role_of(thread_id) == Role::manager) {
    const uint8_t command = pending_command_;
    pending_command_ = CMD_NONE;
    if (command <= kLastCommand && on_command) on_command(command);
  } else if (id == kFrameBegins && frame_thread_ == thread_id) {
    // Only the capture thread's reads set frame_thread_.
    frame_thread_ = -1;
    // The view is of the tracker in g_instance at this moment; a null slot gives an empty view.
    if (on_frame) on_frame(state_.memory->tracker(state_.memory->pointer_at(state_.instance)));
  } else if (state_.client_frames != nullptr && *state_.client_frames != client_frames_seen_ &&
             role_of(thread_id) == Role::client) {
    client_frames_seen_ = *state_.client_frames;
    if (on_client) on_client(*state_.client_box);
  }
}

void PluginWatch::on_return(const CallSite& site, int32_t thread_id, int64_t result) {
  static const uint32_t kWaitSema = call_id("sceKernelWaitSema");
  static const uint32_t kReadFrame = call_id(plugin_calls::kFrame[plugin_calls::kFrameRead]);
  static const uint32_t kFrameBuffer = call_id(plugin_calls::kPass[plugin_calls::kPassFrameBuffer]);
  if (site.id() == kWaitSema) {
    if (state_.command != nullptr && role_of(thread_id) == Role::manager) {
      // A pending quit wins over the ordinary command slot.
      pending_command_ = *state_.quit_pending != CMD_NONE ? *state_.quit_pending : *state_.command;
    }
  } else if (site.id() == kReadFrame && result >= 0) {
    if (role_of(thread_id) == Role::capture) frame_thread_ = thread_id;
  } else if (site.id() == kFrameBuffer && pass_tracker_ != 0 && role_of(thread_id) == Role::monitor) {
    // The pass draws only into a buffer on display, for the tracker it began with.
    if (console_.device<Display>().shown() && published() == pass_tracker_) drawing_thread_ = thread_id;
  }
}

}  // namespace sim
