// One randomized case run on a simulated console with the plugin's invariants
// checked all along (sim/check/plugin_invariants.h).
//
// The checker hears every frame, command, storage change, module start and
// repaint as it happens and runs its time-based checks every tick (5 ms of
// console time). Once the case's active window has passed and every armed
// fault has fired, it is told that the faults are quiet, which starts the
// liveness deadline. The run stops at the first failed invariant, so its time
// is where the trouble was seen.
//
// The run also draws where threads preempt one another: a more urgent thread
// whose sleep is past its nominal end but not yet past its drawn jitter may
// wake at a drawn checkpoint of the plugin's code instead (a sleep on the
// console runs late, never short; sim/model/kernel/scheduler.h), so that a
// seed stops the plugin between two plain statements that no deadline would
// part. The mean distance between those draws comes from the seed alone.
// Host-only; deterministic for a case and a build: where checkpoints fall
// depends on the compiler and its flags.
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

// The mean number of plugin checkpoints between two drawn early wake-ups of
// the seed's run: an octave in [kMinEarlyWakeMean, kMaxEarlyWakeMean) drawn
// evenly, and a point in it (both powers of two); 0
// when the case has no jitter, since only a sleep running late by its jitter
// may end sooner.
inline constexpr uint64_t kMinEarlyWakeMean = 16;
inline constexpr uint64_t kMaxEarlyWakeMean = 65536;
uint64_t early_wake_mean_checkpoints(const FuzzCase& c);

// clip: the frames the camera films (copied for the run). With call_trace
// not null, the console's trace of platform calls is appended to it, one
// call a line (Console::format_trace()).
CheckedResult run_checked(const FuzzCase& c, const FrameSource& clip, const std::string& plugin_path,
                          std::string* call_trace = nullptr);

}  // namespace sim::fuzz
