// The plugin's platform calls in their order, wherever the harness relies on
// that order: the watch (plugin_watch.h) learns frames, overlay passes and
// carried-out commands from them, and the checker (check/plugin_invariants.h)
// bounds a tracker's start, its teardown and a pass by their calls'
// latencies. Each order is written here once; a test traces the plugin and
// holds it to these lists, so that a change of the plugin's order fails there,
// at its cause, and not as a late or missed report somewhere else.
#pragma once

#include <cstddef>

namespace sim::plugin_calls {

// The capture thread's calls for one frame. The lens-direction query begins
// it, the blocking read delivers the compressed frame, the write-back, the
// decode and a short sleep after each analysis stage follow. The watch counts
// a frame complete when the thread, after a read that delivered data, begins
// its next frame.
inline constexpr const char* kFrame[] = {
    "sceUsbCamGetLensDirection", "sceUsbCamReadVideoFrameBlocking", "sceKernelDcacheWritebackAll",
    "sceJpegDecodeMJpeg",        "sceKernelDelayThread",            "sceKernelDelayThread",
    "sceKernelDelayThread",
};
inline constexpr std::size_t kFrameBegins = 0;
inline constexpr std::size_t kFrameRead = 1;

// The monitor's calls for one overlay pass in the system menu, with a tracker
// that has a frame ready: the write-back of what the pass will copy begins
// it, then the wait for the blank, the frame-buffer query, the look for
// storage mode and the pass's sleep. A pass that changes the plugin's state
// posts a command (sceKernelSignalSema) before its sleep; one without a frame
// to show makes no frame-buffer query. The pass has drawn once the monitor
// makes its next call after the frame-buffer query.
inline constexpr const char* kPass[] = {
    "sceKernelDcacheWritebackAll", "sceDisplayWaitVblankStart", "sceDisplayGetFrameBuf",
    "sceKernelFindModuleByName",   "sceKernelDelayThread",
};
inline constexpr std::size_t kPassBegins = 0;
inline constexpr std::size_t kPassFrameBuffer = 2;
inline constexpr const char* kPost = "sceKernelSignalSema";

// The manager's calls as it starts a tracker: the camera's modules and
// drivers, the decoder, and the capture thread.
inline constexpr const char* kStart[] = {
    "sceUtilityLoadUsbModule", "sceUtilityLoadUsbModule", "sceUtilityLoadAvModule", "sceUsbStart",
    "sceUsbStart",             "sceUsbStart",             "sceUsbStart",            "sceUsbActivate",
    "sceJpegInitMJpeg",        "sceJpegCreateMJpeg",      "sceKernelCreateThread",  "sceKernelStartThread",
};

// The manager's calls as it tears a tracker down, in the reverse order of the
// start (the bus driver stays started).
inline constexpr const char* kTeardown[] = {
    "sceKernelTerminateDeleteThread", "sceJpegDeleteMJpeg", "sceJpegFinishMJpeg",
    "sceUsbDeactivate",               "sceUsbStop",         "sceUsbStop",
    "sceUsbStop",                     "sceUtilityUnloadUsbModule", "sceUtilityUnloadUsbModule",
    "sceUtilityUnloadAvModule",
};

// The manager's call that ends its carrying out of a command: its short sleep,
// the deletion of its semaphore (after a start with detach) or its exit
// (after a quit, once it has ended the monitor).
inline constexpr const char* kCommandDone[] = {
    "sceKernelDelayThread",
    "sceKernelDeleteSema",
    "sceKernelExitDeleteThread",
};

}  // namespace sim::plugin_calls
