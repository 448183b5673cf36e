/*
 * Turns what a run reports into the plugin's performance figures. frame() numbers each analysed
 * frame and groups frames into spans per tracker. overlay_begin() and overlay_drawn() turn pending
 * frames into latencies, and finish() combines spans and latencies with the scheduler's processor
 * use and the camera's counts. Calls must come in console time order, and the three recording
 * methods share the current tracker and the frame sequence.
 */
#include "sim/harness/run/performance.h"

#include <algorithm>

#include "sim/harness/plugin_host.h"
#include "sim/model/devices/display.h"

namespace sim::run {

namespace {

// Nearest rank: the smallest value with at least that share of all at or
// below it.
uint64_t percentile(const std::vector<uint64_t>& sorted, uint64_t percent) {
  if (sorted.empty()) return 0;
  // Rank is the ceiling of size*percent/100: 10 values at 99 give rank 10, the largest; at 50,
  // rank 5, which is sorted[4]. The max keeps a percent of 0 at the smallest value.
  const auto rank = static_cast<size_t>((sorted.size() * percent + 99) / 100);
  return sorted[std::max<size_t>(rank, 1) - 1];
}

}  // namespace

void PerformanceRecorder::frame(TrackerKey tracker, uint64_t t_us, uint64_t arrived_us) {
  ++seq_;
  if (tracker != tracker_) {
    // A new tracker: the old one's frames that no pass showed never will be.
    pending_.clear();
    tracker_ = tracker;
  }
  pending_.push_back({seq_, arrived_us});
  // A tracker's frames before and after another tracker's form separate spans, so the time between
  // them counts in no span.
  if (spans_.empty() || spans_.back().tracker != tracker) {
    spans_.push_back({tracker, t_us, t_us, 0});
  }
  spans_.back().last_us = t_us;
  ++spans_.back().frames;
}

// A pass of another tracker gets 0, and no frame's sequence number, which starts at 1, is at or
// below it.
void PerformanceRecorder::overlay_begin(TrackerKey tracker) { pass_seq_ = tracker == tracker_ ? seq_ : 0; }

void PerformanceRecorder::overlay_drawn(TrackerKey tracker, uint64_t t_us) {
  if (tracker != tracker_) return;
  const uint64_t shown_us = Display::next_vblank_us(t_us);
  // With frames 5 and 6 pending and a pass begun when seq_ was 6, both get latency next_vblank(t)
  // minus their arrival; a frame 7 finished during the pass waits for the next pass.
  while (!pending_.empty() && pending_.front().seq <= pass_seq_) {
    latencies_us_.push_back(shown_us - pending_.front().arrived_us);
    pending_.pop_front();
  }
}

Performance PerformanceRecorder::finish(uint64_t console_us, const std::vector<CpuUse>& cpu, uint64_t camera_frames,
                                        uint64_t passed_over) const {
  Performance p;
  const double run_cycles = static_cast<double>(console_us) * static_cast<double>(kCyclesPerUs);
  for (const CpuUse& use : cpu) {
    if (use.cycles == 0) continue;
    auto it = std::find_if(p.threads.begin(), p.threads.end(), [&](const ThreadShare& t) {
      return t.name == use.name && t.priority == use.priority;
    });
    if (it == p.threads.end()) {
      p.threads.push_back({use.name, use.priority, 0, 0, is_plugin_thread(use.name)});
      it = p.threads.end() - 1;
    }
    it->cycles += use.cycles;
  }
  for (ThreadShare& t : p.threads) {
    t.percent = run_cycles > 0 ? 100.0 * static_cast<double>(t.cycles) / run_cycles : 0;
    if (t.plugin) p.plugin_percent += t.percent;
  }
  // Plugin threads first, then by ascending priority; the sort is stable, so ties keep the order
  // in which the threads first appeared in cpu.
  std::stable_sort(p.threads.begin(), p.threads.end(), [](const ThreadShare& a, const ThreadShare& b) {
    return a.plugin != b.plugin ? a.plugin : a.priority < b.priority;
  });

  uint64_t intervals = 0;
  uint64_t span_us = 0;
  for (const Span& s : spans_) {
    p.frames_analysed += s.frames;
    // Each span holds at least one frame, so this cannot underflow; e.g. one span of 31 frames
    // over 1,000,000 us gives 30 intervals, 30 frames per second.
    intervals += s.frames - 1;
    span_us += s.last_us - s.first_us;
  }
  p.frames_per_s = span_us > 0 ? static_cast<double>(intervals) * 1e6 / static_cast<double>(span_us) : 0;
  p.camera_frames = camera_frames;
  p.frames_missed = camera_frames > p.frames_analysed ? camera_frames - p.frames_analysed : 0;
  p.frames_passed_over = passed_over;

  std::vector<uint64_t> sorted = latencies_us_;
  std::sort(sorted.begin(), sorted.end());
  p.latency_frames = sorted.size();
  p.latency_median_us = percentile(sorted, 50);
  p.latency_p99_us = percentile(sorted, 99);
  return p;
}

}  // namespace sim::run
