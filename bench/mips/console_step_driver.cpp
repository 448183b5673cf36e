// Runs one of the console's per-frame steps over raw frames, for counting
// its instructions under qemu-mipsel (scripts/count-mips builds it with the
// MIPS cross compiler, together with analysis/, the tracker's record and the
// overlay, all unchanged).
//
//   console_step_driver STEP FRAMES REPEAT
//
// FRAMES holds 160x120 frames of 32-bit pixels (bytes R, G, B, A). STEP:
//   capture   the capture loop's own stages on a decoded frame
//             (analysis/frame_stages.h) with its settings when smoothing and
//             the block filter are off and the preview is on: the skin pass
//             with the table, the region box, the 16-bit preview
//   overlay0 .. overlay3
//             one overlay pass (draw_overlay) into a frame buffer 512 pixels
//             wide in that display pixel format, showing the frame and the
//             cross of its box
//   smooth, skin-pass, block-filter, find-region, bound-region, preview, fill
//             one call of that routine alone, as the capture loop makes it
//             (the block filter with a 4-pixel block and threshold 8), and
//             the skin table's fill
// The simulated console charges these routines by the call with what this
// program counts (docs/console-time.md).
// Every frame first goes through the capture stages once, into a tracker
// bound to a work buffer as the plugin binds it, whatever the step; then the
// step runs REPEAT more times on it. Everything else the program does is the
// same for every REPEAT, so the difference between two counts divided by
// the frames they add is the cost of one step on one frame. The platform
// calls the overlay and the tracker's record make are stubs here that return
// at once: the camera is never started, and the display is a plain array.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/frame_stages.h"
#include "analysis/skin_table.h"
#include "bench/mips/raw_frames.h"
#include "platform/display.h"
#include "platform/threadman.h"
#include "platform/utils.h"
#include "plugin/manager.h"
#include "plugin/overlay.h"
#include "tracker/skin_tracker.h"

SkinTracker* g_tracker = nullptr;

namespace {

constexpr int32_t kBufferWidth = 512;

alignas(8) uint8_t g_work[kWorkBufferSizeDirect];
alignas(8) uint32_t g_frame_buffer[kBufferWidth * kFrameRows];
int32_t g_format = kPixelFormat8888;

uint32_t capture_step(SkinTracker& tracker) {
  const FrameBuffers buffers = {tracker.image,    tracker.image,      tracker.mask, tracker.col_hist,
                                tracker.row_hist, tracker.preview565, &tracker.box};
  const FrameSettings settings = {false, 0, 0, tracker.row_threshold, tracker.col_threshold};
  analyze_decoded_frame(buffers, settings, &tracker.skin_table, [](FrameStage) {});
  return static_cast<uint32_t>(tracker.box.left + 3 * tracker.box.right + 5 * tracker.box.top +
                               7 * tracker.box.bottom);
}

// One call of a single routine, by step name; false for an unknown name.
bool routine_step(const char* step, SkinTracker& tracker, uint32_t& sum) {
  static uint32_t smoothed[kFramePixels];
  if (std::strcmp(step, "smooth") == 0) {
    smooth_3x3(tracker.image, smoothed, kFrameCols, kFrameRows);
    sum += smoothed[kFramePixels / 2];
  } else if (std::strcmp(step, "skin-pass") == 0) {
    classify_and_project(tracker.image, tracker.mask, tracker.col_hist, tracker.row_hist, &tracker.skin_table);
    sum += tracker.col_hist[kFrameCols / 2];
  } else if (std::strcmp(step, "block-filter") == 0) {
    block_filter(tracker.mask, 4, 8);
    sum += tracker.mask[kFramePixels / 2];
  } else if (std::strcmp(step, "find-region") == 0) {
    const RegionBox box = find_region(tracker.mask, tracker.col_hist, tracker.row_hist, kFrameCols - 1,
                                      kFrameRows - 1, tracker.row_threshold, tracker.col_threshold);
    sum += static_cast<uint32_t>(box.left + box.bottom);
  } else if (std::strcmp(step, "bound-region") == 0) {
    const RegionBox box = bound_region(tracker.col_hist, tracker.row_hist, kFrameCols - 1, kFrameRows - 1,
                                       tracker.row_threshold, tracker.col_threshold);
    sum += static_cast<uint32_t>(box.left + box.bottom);
  } else if (std::strcmp(step, "preview") == 0) {
    make_preview565(tracker.image, tracker.preview565);
    sum += tracker.preview565[kFramePixels / 2];
  } else if (std::strcmp(step, "fill") == 0) {
    build_skin_table(tracker.skin_table);
    sum += tracker.skin_table.ranges[0][0];
  } else {
    return false;
  }
  return true;
}

}  // namespace

// The tracker is never started here, so stopping it has nothing to undo.
void SkinTracker::stop(uint32_t) {}

extern "C" {
int32_t sceKernelCreateSema(const char*, uint32_t, int32_t, int32_t, void*) { return 1; }
int32_t sceKernelSignalSema(int32_t, int32_t) { return 0; }
int32_t sceDisplayWaitVblankStart(void) { return 0; }
int32_t sceDisplayGetFrameBuf(void** top_address, int32_t* buffer_width, int32_t* pixel_format, int32_t) {
  *top_address = g_frame_buffer;
  *buffer_width = kBufferWidth;
  *pixel_format = g_format;
  return 0;
}
int32_t sceKernelDcacheWritebackAll(void) { return 0; }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: console_step_driver STEP FRAMES REPEAT\n");
    return 2;
  }
  const char* step = argv[1];
  const bool capture = std::strcmp(step, "capture") == 0;
  const bool overlay = std::strncmp(step, "overlay", 7) == 0 && step[7] >= '0' && step[7] <= '3' && step[8] == 0;
  const char* const routines[] = {"smooth", "skin-pass", "block-filter", "find-region", "bound-region", "preview", "fill"};
  bool routine = false;
  for (const char* name : routines) routine = routine || std::strcmp(step, name) == 0;
  if (!capture && !overlay && !routine) {
    std::fprintf(stderr, "console_step_driver: unknown step %s (capture, overlay0 .. overlay3, smooth, skin-pass, "
                 "block-filter, find-region, bound-region, preview, fill)\n", step);
    return 2;
  }
  if (overlay) g_format = step[7] - '0';
  std::vector<uint32_t> frames;
  long repeat = 0;
  if (!read_raw_frames("console_step_driver", argv[2], argv[3], frames, repeat)) return 2;
  const size_t count = frames.size() / kFramePixels;

  // As the manager does: the tracker lives in its own memory and its buffers
  // in the work buffer, with the decoder writing straight into the image.
  static SkinTracker tracker;
  tracker.bind_buffers(g_work, 1, 1);
  g_tracker = &tracker;
  if (!skin_table_used()) {
    std::fprintf(stderr, "console_step_driver: this processor does not classify with the table\n");
    return 2;
  }
  build_skin_table(tracker.skin_table);

  uint32_t sum = 0;
  for (size_t f = 0; f < count; ++f) {
    std::memcpy(tracker.image, frames.data() + f * kFramePixels, kFramePixels * sizeof(uint32_t));
    sum += capture_step(tracker);
    for (long r = 0; r < repeat; ++r) {
      if (capture) {
        sum += capture_step(tracker);
      } else if (!overlay) {
        routine_step(step, tracker, sum);
      } else {
        draw_overlay(&tracker);
        sum += static_cast<uint32_t>(g_center[0] + g_center[1]);
      }
    }
  }
  // The frame buffer's last row, so that no pass can be left out.
  for (int32_t i = 0; i < kBufferWidth; ++i) sum += g_frame_buffer[(kFrameRows - 1) * kBufferWidth + i];
  std::printf("%s: %zu frames x %ld, checksum %u\n", step, count, repeat, static_cast<unsigned>(sum));
  return 0;
}
