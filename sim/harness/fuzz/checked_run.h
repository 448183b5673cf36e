// One randomized case run on a simulated console with the plugin's invariants
// checked all along (sim/check/plugin_invariants.h).
//
// The checker hears every frame, command, storage change, module start and
// repaint as it happens and runs its time-based checks every tick (5 ms of
// console time). Once the case's active window has passed and every armed
// fault has fired, it is told that the faults are quiet, which starts the
// liveness deadline. The run stops at the first failed invariant, so its time
// is where the trouble was seen. Host-only; deterministic for a case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/harness/check/plugin_invariants.h"
#include "sim/model/devices/frame_source.h"
#include "sim/harness/fuzz/random_scenario.h"

namespace sim::fuzz {

struct CheckedResult {
  std::optional<InvariantFailure> failure;
  uint64_t console_us = 0;
  uint64_t frames = 0;
  uint64_t frames_checked = 0;
  // Faults that actually hit a call or a frame, plus unplugs and display changes.
  uint64_t faults = 0;
};

// clip: the frames the camera films (copied for the run).
CheckedResult run_checked(const FuzzCase& c, const FrameSource& clip, const std::string& plugin_path);

}  // namespace sim::fuzz
