// The screen of a run in a window, as the plugin draws it, twice its size.
//
// open() makes the window (SDL2) before the run; attach() hands it the run.
// While the run goes, every vertical blank's worth of console time (and at
// most 60 times a wall second, when the run falls behind the clock) the view
// shows the display as it is, and it polls the window: closing it, or pressing
// Esc or Q, asks the run to stop after its current slice, so the outputs are
// still written. The window's title says what is happening: console time, the
// frames of the last console second and the plugin's state ("waiting" for its
// first frame, "tracking", "stopped for storage mode", "stood down" for good).
// The caller paces the run to the wall clock. Host-only; call everything on
// the thread that runs the console.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "hostio/result.h"
#include "sim/harness/run/runner.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace tizo::tools {

class LiveView : public sim::run::RunObserver {
 public:
  static constexpr int kScale = 2;

  LiveView() = default;
  ~LiveView() override;
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // A failure says why no window can be had (no display).
  tizo::Result<void> open();
  void attach(sim::run::Run& run) { run_ = &run; }

  void on_frame(const sim::run::FrameRecord& frame) override;
  void on_command(uint64_t t_us, uint8_t command) override;
  void on_tick(uint64_t t_us) override;
  void on_end(const sim::run::RunSummary& summary) override;

  bool closed_by_user() const { return closed_; }

 private:
  void show();
  void poll();
  std::string status(uint64_t t_us);

  sim::run::Run* run_ = nullptr;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool sdl_started_ = false;
  bool closed_ = false;
  const char* state_ = "waiting";
  std::deque<uint64_t> recent_frames_us_;  // the frames' times, for the rate
  std::string title_;
  uint64_t next_show_us_ = 0;
  std::chrono::steady_clock::time_point next_show_wall_{};
};

}  // namespace tizo::tools
