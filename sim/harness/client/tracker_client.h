// An in-process client of the plugin's tracker, as a homebrew program using it
// would be. It is console code, built with the plugin's own sources into a test
// variant of the plugin module (tizo_client_plugin), so it calls the tracker's
// client operations exactly as a program on the console does.
//
// The harness starts tracker_client_thread as "client_thread" at priority 32.
// The client waits for the manager to publish a tracker (g_tracker), turns the
// frame hand-off on for it, then polls try_take_frame with a 1 ms sleep between
// polls; for each frame it takes it copies the box into g_client_box, counts it
// in g_client_frames and releases the frame with release_frame.
//
// The manager can withdraw and destroy the tracker while the client sleeps (USB
// storage mode in the system menu). So after every platform call the client
// reads g_tracker again and drops a tracker that is no longer published; it
// never touches a tracker the manager has withdrawn.
#pragma once

#include <cstdint>

#include "analysis/region.h"

inline constexpr int32_t kClientPriority = 32;
inline constexpr uint32_t kClientPollDelayUs = 1000;
inline constexpr int32_t kClientStackBytes = 0x4000;

// The box of the frame taken last, and how many frames were taken.
extern RegionBox g_client_box;
extern uint32_t g_client_frames;

extern "C" int32_t tracker_client_thread(uint32_t args, void* argp);
