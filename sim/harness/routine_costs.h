// What the plugin's heavy routines cost the console, measured on tizo.prx
// itself: its own code on the emulated processor, each routine called as the
// capture loop and the overlay call it, over every frame of a clip, with the
// instructions it executes counted.
//
// The host build of the plugin is charged by these counts (plugin_costs.h),
// which tizo-costs writes into plugin_costs_measured.inc; CTest checks that
// file against a fresh measurement, so the two builds cannot drift apart.
//
// What is measured, per call, averaged over the clip's frames (decoded as the
// console's decoder does, straight into the tracker's image):
//   classify_and_project, bound_region, make_preview565
//                     the capture loop's usual stages (table form, box,
//                     16-bit preview), thresholds 24 and 24
//   smooth_3x3, block_filter, find_region
//                     its other stages: smoothing, the block filter with a
//                     4-pixel block and threshold 8, the region of a mask
//   build_skin_table  the table's fill, once
//   copy_565 .. copy_8888
//                     one overlay pass (draw_overlay) into a frame buffer 512
//                     pixels wide in display format 0 .. 3, with the frame's
//                     preview or image and an empty box, so no cross: the
//                     copy, as the host build is charged for it; the pass's
//                     platform calls are served by the model and not counted
//
// Host-only; makes a console of its own. Fatal, with the reason, when the
// module cannot be loaded or a routine computes something other than the
// host build of the same code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/model/devices/frame_source.h"

namespace sim {

struct MeasuredCost {
  std::string routine;     // the function the host build is charged for
  uint64_t instructions = 0;  // a call, averaged and rounded to the nearest
  uint64_t calls = 0;         // calls measured
};

// In the order the list above gives. prx_path: tizo.prx, its tizo.elf beside
// it; clip: its frames, each a JPEG image the console's decoder takes.
std::vector<MeasuredCost> measure_routine_costs(const std::string& prx_path, const FrameSource& clip);

// A frame's work in the capture loop as the manager sets a tracker up: the
// usual stages' instructions added up.
uint64_t capture_step_instructions(const std::vector<MeasuredCost>& costs);

}  // namespace sim
