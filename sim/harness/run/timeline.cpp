/*
 * Collects a run's timeline as its observer calls arrive and writes it out as JSON.
 * TimelineRecorder appends each frame and each mark in call order, and keeps rate, a per-second
 * frame count that grows as later seconds appear. end() records the end time and pads rate so
 * every second up to the end has an entry. timeline_json then serializes the result on one compact
 * line.
 */
#include "sim/harness/run/timeline.h"

#include <nlohmann/json.hpp>

#include "plugin/commands.h"

namespace sim::run {

void TimelineRecorder::frame(const FrameRecord& frame) {
  TimelineFrame f;
  f.t_us = frame.t_us;
  f.center[0] = frame.center[0];
  f.center[1] = frame.center[1];
  // right and bottom are 0 when no second column or row qualifies.
  f.width = frame.box.right > frame.box.left ? frame.box.right - frame.box.left : 0;
  f.height = frame.box.bottom > frame.box.top ? frame.box.bottom - frame.box.top : 0;
  f.decoded = frame.decoded;
  timeline_.frames.push_back(f);
  // A frame at 2,500,000 µs counts in second 2, growing rate to three entries, with the new ones
  // at 0.
  const size_t second = static_cast<size_t>(frame.t_us / 1'000'000);
  if (timeline_.rate.size() <= second) timeline_.rate.resize(second + 1, 0);
  ++timeline_.rate[second];
}

void TimelineRecorder::command(uint64_t t_us, uint8_t command) {
  timeline_.marks.push_back({t_us, "command", command_name(command)});
}

void TimelineRecorder::event(uint64_t t_us, const Action& action) {
  timeline_.marks.push_back({t_us, "event", action.text()});
}

void TimelineRecorder::module(uint64_t t_us, const std::string& name, bool loaded) {
  timeline_.marks.push_back({t_us, "module", (loaded ? "+" : "-") + name});
}

void TimelineRecorder::end(uint64_t end_us) {
  timeline_.end_us = end_us;
  // Every whole second of the run has its count, frames or not.
  const size_t seconds = static_cast<size_t>((end_us + 999'999) / 1'000'000);
  if (timeline_.rate.size() < seconds) timeline_.rate.resize(seconds, 0);
}

std::string timeline_json(const Timeline& timeline) {
  nlohmann::json frames = nlohmann::json::array();
  for (const TimelineFrame& f : timeline.frames) {
    frames.push_back({{"t_us", f.t_us},
                      {"center", {f.center[0], f.center[1]}},
                      {"size", {f.width, f.height}},
                      {"decoded", f.decoded}});
  }
  nlohmann::json marks = nlohmann::json::array();
  for (const TimelineMark& m : timeline.marks) {
    marks.push_back({{"t_us", m.t_us}, {"kind", m.kind}, {"label", m.label}});
  }
  const nlohmann::json out = {
      {"end_us", timeline.end_us}, {"rate", timeline.rate}, {"marks", marks}, {"frames", frames}};
  // Compact output that keeps non-ASCII as is; invalid UTF-8 in a label is replaced instead of
  // throwing. Keys come out in sorted order.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace sim::run
