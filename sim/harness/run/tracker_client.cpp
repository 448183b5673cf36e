/*
 * Runs a polling loop on a simulated console thread that follows whichever tracker the plugin's
 * g_tracker global currently holds. It turns on frame sync for each newly seen tracker, takes
 * frames one at a time, stamps each with the console clock, reports it and releases it.
 */
#include "sim/harness/run/tracker_client.h"

#include "platform/threadman.h"
#include "sim/model/kernel/fatal.h"
#include "sim/harness/run/runner.h"
#include "tracker/skin_tracker.h"

namespace sim::run {

TrackerClient::TrackerClient(PluginHost& host, std::function<void(const ClientRecord&)> report)
    : host_(host),
      slot_(host.global<SkinTracker*>("g_tracker")),
      calls_(host.tracker_calls()),
      report_(std::move(report)) {
  if (slot_ == nullptr) {
    fatal("the plugin %s has no g_tracker", host.module().path.c_str());
  }
}

void TrackerClient::start() {
  const int32_t id = sceKernelCreateThread("client_thread", &TrackerClient::entry, kPriority, 0x4000, 0, nullptr);
  if (id < 0) {
    fatal("cannot create the client thread: 0x%08X", static_cast<unsigned>(id));
  }
  // entry reads its argument block as a TrackerClient**, so the address of this local pointer is
  // passed along with the pointer's size.
  TrackerClient* self = this;
  sceKernelStartThread(id, sizeof self, &self);
}

int32_t TrackerClient::entry(uint32_t /*args*/, void* argp) {
  (*static_cast<TrackerClient**>(argp))->loop();
}

void TrackerClient::loop() {
  // The tracker whose hand-off this client turned on, while it stays published.
  SkinTracker* held = nullptr;
  for (;;) {
    SkinTracker* tracker = published();
    if (tracker != held) {
      held = nullptr;
      if (tracker != nullptr) {
        calls_.enable_frame_sync(tracker);
        // The global is read again after the enabling call: if the tracker was withdrawn meanwhile
        // it is not held, and the next pass starts over.
        held = published() == tracker ? tracker : nullptr;
      }
    }
    if (held != nullptr && calls_.try_take_frame(held) == 1) {
      ClientRecord record;
      record.t_us = host_.console().now_us();
      record.box = held->box;
      region_offset(record.box, record.offset);
      ++frames_taken_;
      report_(record);
      calls_.release_frame(held);
      // Reporting and releasing can let the manager run, so a tracker that is no longer published
      // is dropped here.
      if (published() != held) held = nullptr;
    }
    sceKernelDelayThread(kPollDelayUs);
  }
}

}  // namespace sim::run
