// What a run's user reads of the plugin's performance: each thread's share of
// the console's processor, the frame rate the tracker reached, the camera's
// frames it never analysed, and how long a frame takes from the camera to
// its cross on the screen.
//
// Definitions:
//   share        a thread's processor cycles over the run's console time at
//                333 MHz, in percent; threads of one name and priority (a
//                capture thread per tracker, the loader's threads) add up.
//   frame rate   analysed frames per console second while a tracker ran:
//                for each tracker, the frames after its first one over the
//                time from its first frame to its last, summed over trackers.
//                A frame counts as analysed when the capture loop finished
//                it and the console's decoder had taken it.
//   missed       frames that arrived at the camera while the tracker read
//                (up to its last read) and were never analysed: passed over
//                because the reader fell behind, failed reads, and frames
//                delivered but not analysed (refused by the decoder).
//   latency      for an analysed frame, from its arrival at the camera to
//                the start of the first vertical blank after an overlay pass
//                finished drawing a cross from it or from a newer frame of
//                the same tracker. A pass is credited with the newest frame
//                analysed when it took the box for its cross (its first
//                call), so a box written a moment later by a frame not yet
//                finished is not credited: the figure errs long, never short.
//                Frames whose tracker drew no pass after them (the run ended,
//                a stop) have no latency. Median and 99th percentile by
//                nearest rank, in microseconds.
// Host-only; fed by the run from inside the console, finished at its end.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/model/kernel/scheduler.h"


namespace sim::run {

struct ThreadShare {
  std::string name;
  int32_t priority = 0;
  uint64_t cycles = 0;
  double percent = 0;
  bool plugin = false;  // one of the plugin's threads (sim/harness/plugin_host.h)
};

struct Performance {
  std::vector<ThreadShare> threads;  // every thread that used the processor, the plugin's first
  double plugin_percent = 0;         // the plugin's threads together
  uint64_t frames_analysed = 0;
  double frames_per_s = 0;
  uint64_t camera_frames = 0;   // whose turn came at a read
  uint64_t frames_missed = 0;   // of those, never analysed
  uint64_t frames_passed_over = 0;  // of the missed, passed over by a late read
  uint64_t latency_frames = 0;  // analysed frames whose cross was shown
  uint64_t latency_median_us = 0;
  uint64_t latency_p99_us = 0;
};

// Which tracker a figure belongs to: where the plugin keeps it and its
// capture thread, since a tracker started after another may take the same
// memory.
struct TrackerKey {
  uint64_t id = 0;
  int32_t capture_thread = -1;
  bool operator==(const TrackerKey&) const = default;
};

class PerformanceRecorder {
 public:
  // An analysed frame: when it was finished and when it arrived at the camera.
  void frame(TrackerKey tracker, uint64_t t_us, uint64_t arrived_us);
  // An overlay pass of tracker began: it draws the newest frame analysed now.
  void overlay_begin(TrackerKey tracker);
  // That pass finished drawing at t_us.
  void overlay_drawn(TrackerKey tracker, uint64_t t_us);

  Performance finish(uint64_t console_us, const std::vector<CpuUse>& cpu, uint64_t camera_frames,
                     uint64_t passed_over) const;

 private:
  struct Pending {
    uint64_t seq;
    uint64_t arrived_us;
  };
  struct Span {
    TrackerKey tracker;
    uint64_t first_us;
    uint64_t last_us;
    uint64_t frames;
  };
  TrackerKey tracker_;                    // of the frames pending
  std::deque<Pending> pending_;           // analysed, cross not shown yet
  uint64_t seq_ = 0;                      // frames analysed so far
  uint64_t pass_seq_ = 0;                 // the pass under way draws frames up to this
  std::vector<Span> spans_;
  std::vector<uint64_t> latencies_us_;
};

}  // namespace sim::run
