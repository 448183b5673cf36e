// The timeline of a run: what the tracker saw and what happened, over console
// time, as data. TimelineRecorder collects it from a run's observer calls;
// timeline_json gives it as the JSON written beside the plot
// (DIR/timeline.json), and plot_timeline (sim/run/drawing.h) draws it.
//
//   frames   every frame's time and box (centre x and y, width and height in
//            camera pixels; an empty box is 0 wide and high);
//   rate     frames in each whole console second, from 0 s;
//   marks    each command the plugin carried out ("CMD_START"), each scenario
//            event ("storage-on", "start:camera_plugin_module", "read-fail:3")
//            and each module loaded or unloaded ("+usb:4", "-usb:4"), with
//            its kind: "command", "event" or "module".
//
// Host-only; pure (no files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/harness/run/runner.h"

namespace sim::run {

struct TimelineFrame {
  uint64_t t_us = 0;
  int32_t center[2] = {0, 0};
  int32_t width = 0;
  int32_t height = 0;
  bool decoded = true;
};

struct TimelineMark {
  uint64_t t_us = 0;
  std::string kind;
  std::string label;
};

struct Timeline {
  uint64_t end_us = 0;
  std::vector<TimelineFrame> frames;
  std::vector<uint32_t> rate;
  std::vector<TimelineMark> marks;
};

class TimelineRecorder {
 public:
  void frame(const FrameRecord& frame);
  void command(uint64_t t_us, uint8_t command);
  void event(uint64_t t_us, const Action& action);
  void module(uint64_t t_us, const std::string& name, bool loaded);
  void end(uint64_t end_us);

  const Timeline& timeline() const { return timeline_; }

 private:
  Timeline timeline_;
};

std::string timeline_json(const Timeline& timeline);

}  // namespace sim::run
