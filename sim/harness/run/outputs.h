// What a run leaves in its output folder:
//   trace.jsonl        one JSON object per line, in console time order:
//     {"t_us": T, "type": "frame", "clip_frame": I, "box": [l, r, t, b],
//      "center": [x, y], "offset": [x, y], "decoded": true}
//     {"t_us": T, "type": "command", "name": "CMD_START"}
//     {"t_us": T, "type": "event", "action": "storage-on"}
//     {"t_us": T, "type": "module", "name": "usb:4", "loaded": true}
//     {"t_us": T, "type": "client", "box": [l, r, t, b], "offset": [x, y]}
//     {"t_us": T, "type": "repaint"}
//     {"t_us": END, "type": "summary", "plugin_cpu_percent": P,
//      "threads": [{"name": N, "priority": P, "plugin": true, "cycles": C,
//                   "cpu_percent": P}, ...],
//      "frames_analysed": N, "frames_per_s": F, "camera_frames": N,
//      "frames_missed": N, "frames_passed_over": N,
//      "latency_us": {"frames": N, "median": US, "p99": US}}
//                      the last line; the figures are defined in
//                      sim/harness/run/performance.h
//   screen-NNNNNN.png  the 480x272 screen at each snapshot; NNNNNN is the
//                      console time in milliseconds
//   contact-sheet.png  up to kMaxSheetShots of the snapshots at half size,
//                      spread over the run (the first and the last among
//                      them), with their times
//   timeline.png       the box's centre and size and the frame rate over
//                      console time, with the commands and events marked
//                      (sim/run/drawing.h; not in the cross build)
//   timeline.json      the data of that plot (sim/run/timeline.h)
// "decoded" is false for a frame the console's decoder refused (a corrupt
// camera frame): its box is then the analysis of what the image buffer held.
//
// Host-only. open() must succeed before the run; the first write error is
// kept and the rest of the outputs are still attempted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostio/result.h"
#include "sim/harness/run/contact_sheet.h"
#include "sim/harness/run/runner.h"
#include "sim/harness/run/timeline.h"

namespace sim::run {

class RunOutputs : public RunObserver {
 public:
  static constexpr size_t kMaxSheetShots = 20;
  static constexpr uint32_t kSheetColumns = 4;

  explicit RunOutputs(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Creates the folder and the trace file; a failure names the folder or
  // the file.
  tizo::Result<void> open();

  void on_frame(const FrameRecord& frame) override;
  void on_command(uint64_t t_us, uint8_t command) override;
  void on_event(uint64_t t_us, const Action& action) override;
  void on_module(uint64_t t_us, const std::string& name, bool loaded) override;
  void on_client(const ClientRecord& record) override;
  void on_repaint(uint64_t t_us) override;
  void on_snapshot(uint64_t t_us, const std::vector<uint8_t>& rgb) override;
  void on_end(const RunSummary& summary) override;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path contact_sheet_path() const { return dir_ / "contact-sheet.png"; }
  std::filesystem::path timeline_path() const { return dir_ / "timeline.png"; }
  const Timeline& timeline() const { return timeline_.timeline(); }
  size_t snapshots() const { return snapshots_; }
  // Whether everything so far was written: the first failure, if any.
  const tizo::Result<void>& written() const { return written_; }

 private:
  void line(const std::string& text);
  void note_error(std::string message);
  void write_contact_sheet();
  void write_timeline();

  std::filesystem::path dir_;
  std::ofstream trace_;
  size_t snapshots_ = 0;
  // Half-size copies of every stride_-th snapshot for the contact sheet; the
  // stride doubles whenever they grow too many, so they stay spread evenly
  // over however long a run, and the last snapshot is kept apart.
  std::vector<LabelledShot> thumbnails_;
  size_t stride_ = 1;
  LabelledShot last_;
  TimelineRecorder timeline_;
  tizo::Result<void> written_;
};

// "screen-012500.png" for 12.5 s.
std::string snapshot_name(uint64_t t_us);

}  // namespace sim::run
