#include "tracker_client.h"

#include "platform/threadman.h"
#include "plugin/manager.h"
#include "tracker/skin_tracker.h"

RegionBox g_client_box = {0, 0, 0, 0};
uint32_t g_client_frames = 0;

extern "C" int32_t tracker_client_thread(uint32_t /*args*/, void* /*argp*/) {
  // The tracker whose hand-off this client turned on, while it stays published.
  SkinTracker* held = nullptr;
  for (;;) {
    SkinTracker* tracker = g_tracker;
    if (tracker != held) {
      held = nullptr;
      // A hand-off that could not be turned on is tried again on the next poll.
      if (tracker != nullptr && tracker->enable_frame_sync() == 0) {
        held = g_tracker == tracker ? tracker : nullptr;
      }
    }
    if (held != nullptr && held->try_take_frame() == 1) {
      g_client_box = held->box;
      ++g_client_frames;
      held->release_frame();
      if (g_tracker != held) held = nullptr;
    }
    sceKernelDelayThread(kClientPollDelayUs);
  }
}
