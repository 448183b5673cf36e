// An in-process client of the plugin's tracker, as a homebrew program using it
// would be: one simulated thread, "client_thread", at priority 32.
//
// The client waits for the plugin to publish a tracker (g_tracker), turns the
// frame hand-off on for it, then polls try_take_frame with a 1 ms sleep
// between polls; for each frame it takes it reads the box and the offset,
// reports them, and releases the frame with release_frame.
//
// The manager can withdraw and destroy the tracker while the client sleeps (USB
// storage mode in the system menu). So after every platform call the client
// reads g_tracker again and drops a tracker that is no longer published; it
// never touches a tracker the manager has withdrawn. Host-only.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/harness/plugin_host.h"

class SkinTracker;

namespace sim::run {

struct ClientRecord;

class TrackerClient {
 public:
  static constexpr int32_t kPriority = 32;
  static constexpr uint32_t kPollDelayUs = 1000;

  // report is called on the client thread for every frame taken.
  TrackerClient(PluginHost& host, std::function<void(const ClientRecord&)> report);
  TrackerClient(const TrackerClient&) = delete;
  TrackerClient& operator=(const TrackerClient&) = delete;

  // Creates and starts the thread; it runs once the console runs.
  void start();
  uint64_t frames_taken() const { return frames_taken_; }

 private:
  static int32_t entry(uint32_t args, void* argp);
  [[noreturn]] void loop();
  SkinTracker* published() const { return *slot_; }

  PluginHost& host_;
  SkinTracker** slot_;
  TrackerCalls calls_;
  std::function<void(const ClientRecord&)> report_;
  uint64_t frames_taken_ = 0;
};

}  // namespace sim::run
