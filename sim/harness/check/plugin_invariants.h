// Invariants of the plugin running on a simulated console, checked all along.
//
// The checker watches one console with the plugin loaded. Whoever runs the
// console tells it what happens (frames, commands, scenario events) and calls
// check() often (every few milliseconds of console time); it records the first
// invariant that fails. Each invariant holds only where the plugin's design
// says it does: a stand-down after a game's detach is heard by nobody, a
// tracker whose start failed stays until storage mode takes it away.
//
// Invariants (by name):
//   one_tracker        frames come only from the published tracker, and at
//                      most one capture thread exists
//   overlay_corner     nothing outside the top-left 160x120 corner of the
//                      frame buffer changes
//   box_range          every box value is a column 0..158 or a row 0..118
//   frame_analysis     every box is the analysis of the tracker's image, and
//                      the image is the decoded camera frame when it decoded
//   storage_stops      in the VSH, storage mode on leaves no tracker within a
//                      monitor pass plus the teardown
//   storage_resumes    in the VSH, storage mode off brings a tracker back
//   stand_down         the camera application or Skype plugin (heard once the
//                      hook is in) leaves no plugin thread and the camera and
//                      codec modules loaded if a tracker held them; the
//                      opening plugin leaves them unloaded
//   game_keeps_running in a game after the detach, the plugin runs on
//   heap_baseline      after a stop only the work buffer stays allocated,
//                      after a quit nothing
//   liveness           once faults stop, frames flow within one console second
//                      (of the tracker's start, if one starts later)
//
// Every time allowed is processor time the plugin could have had: a deadline
// of D us that waits for a thread at priority P (the least urgent of the
// plugin's threads it needs: the monitor for storage mode, also the module's
// starting thread for a stand-down, the capture thread for liveness) expires
// only once D us have passed during which no thread that P must yield to
// used the processor: any thread more urgent than P, or one of the system's or
// the game's at P itself (the plugin's own threads at P are what the deadline
// waits for). So a game that starves the plugin delays its deadlines, and a
// plugin that is stuck while it has the processor still fails them.
//
// Host-only; costs one host decode and analysis per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/model/kernel/console.h"
#include "hostio/analyze_frame.h"
#include "hostio/jpeg_frame.h"
#include "sim/harness/plugin_host.h"
#include "sim/model/kernel/modules.h"

namespace sim {

struct InvariantFailure {
  std::string name;
  uint64_t t_us = 0;
  std::string detail;
};

class PluginInvariants {
 public:
  explicit PluginInvariants(PluginHost& host);

  void on_frame(const TrackerView& tracker);
  void on_command(uint8_t command);
  void on_storage(bool on);
  // priority: of the thread that started the module (it runs the hook).
  void on_module_start(const std::string& name, int32_t priority = kLoaderPriority);
  // The display was repainted (a mode change); its background is the new
  // reference outside the corner.
  void on_display_painted();
  // No fault is injected from now on (and the camera is plugged in).
  void on_faults_quiet();

  // Time-based checks; call every few milliseconds of console time.
  void check();

  const std::optional<InvariantFailure>& failure() const { return failure_; }
  uint64_t frames_checked() const { return frames_checked_; }

 private:
  struct Deadline {
    enum Kind { storage_stops, storage_resumes, stand_down, game_keeps_running, liveness } kind;
    int32_t priority = 0;        // of the least urgent thread it waits for
    uint64_t allowed_us = 0;     // processor time it allows that thread
    uint64_t from_us = 0;        // when that time began
    uint64_t taken_from_us = 0;  // others' time at priority (taken_us) then
    uint64_t at_us = 0;          // from_us + allowed_us + what others took since, as last seen
    bool keep_modules = false;   // stand_down: the camera and codec modules must stay
    bool drop_modules = false;   // stand_down: they must be gone
    uint64_t since_us = 0;       // liveness: frames must come after this
  };

  void fail(const char* name, std::string detail);
  // Starts d's time: allowed_us of processor time from now.
  void arm(Deadline& d, uint64_t allowed_us);
  // Console time the threads that a thread at priority must yield to have
  // used since the console started, in microseconds.
  uint64_t taken_us(int32_t priority) const;
  int32_t thread_priority(const char* name, int32_t otherwise) const;
  void check_deadline(const Deadline& d);
  void check_corner();
  TrackerView published() const;
  bool manager_alive() const;
  bool hook_installed() const;
  size_t threads_named(const char* name) const;
  bool plugin_threads_gone() const;
  bool camera_modules_loaded() const;
  bool camera_modules_unloaded() const;
  uint64_t teardown_bound_us() const;
  uint64_t start_bound_us() const;
  uint64_t pass_bound_us() const;
  uint64_t storage_bound_us() const;
  uint32_t heap_in_use() const;

  Console& console_;
  PluginHost& host_;
  bool vsh_;
  bool storage_on_ = false;
  bool quit_heard_ = false;
  bool keep_quit_heard_ = false;
  uint64_t last_frame_us_ = 0;
  uint64_t next_corner_check_us_ = 0;
  uint64_t last_start_us_ = 0;
  uint64_t frames_checked_ = 0;
  std::vector<Deadline> deadlines_;
  std::vector<uint8_t> background_;
  std::optional<InvariantFailure> failure_;
  tizo::io::JpegFrameDecoder decoder_;
  std::vector<uint32_t> decoded_;
  std::unique_ptr<tizo::io::FrameAnalysis> analysis_;
};

}  // namespace sim
