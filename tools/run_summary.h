// What `tizo-sim run` prints when a run ends: the summary on stdout, and the
// two observers that gather what only the run's course shows (the commands
// the manager carried out, the frames the console's decoder refused and why).
//
// The summary's lines, in order: the mode, the camera's source and the seed;
// the plugin's build; on tizo.prx its threads' deepest stack use; a webcam's
// saved frames; console and wall time; frames; tracking; latency; processor
// shares; commands; module loads; events; refusals; client frames; and the
// files written. sim/harness/run/performance.h defines the figures.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/harness/run/outputs.h"
#include "sim/harness/run/runner.h"
#include "sim/harness/run/scenario.h"
#include "sim/model/devices/frame_source.h"
#include "tools/camera_input.h"
#include "tools/video_recording.h"

namespace tizo::tools {

// Counts commands by name for the summary, in the order they first came.
class CommandTally : public sim::run::RunObserver {
 public:
  void on_command(uint64_t t_us, uint8_t command) override;
  std::string text() const;

 private:
  std::vector<std::pair<std::string, uint64_t>> counts_;
};

// Counts the frames the console's decoder refused, by its reason, for the
// summary: a clip the decoder cannot take leaves the corner empty, and the
// user should learn why.
class Refusals : public sim::run::RunObserver {
 public:
  void on_start(sim::run::Run& run) override { run_ = &run; }
  void on_frame(const sim::run::FrameRecord& frame) override;
  uint64_t total() const { return total_; }
  std::string text() const;

 private:
  sim::run::Run* run_ = nullptr;
  uint64_t total_ = 0;
  std::vector<std::pair<std::string, uint64_t>> counts_;
};

// Everything the summary reports on, as the run left it.
struct SummaryFacts {
  const sim::run::Scenario& scenario;
  const sim::FrameSource& clip;
  const sim::run::RunSummary& summary;
  const CommandTally& tally;
  const Refusals& refusals;
  const sim::run::RunOutputs& outputs;
  const VideoRecording* video = nullptr;  // null: no video written
  std::string video_path;
  const CameraInput* camera = nullptr;    // null: a clip, not a webcam
  std::string plugin_path;
  bool clip_untimed = false;              // the clip's pictures kept no times
  double clip_fps = 30;                   // and played at this rate
  bool client = false;                    // the plugin's test variant with its client
  double waited_s = 0;                    // what the user waited, reading the clip included
};

void print_run_summary(const SummaryFacts& facts);

}  // namespace tizo::tools
