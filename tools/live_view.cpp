/*
 * Shows the simulated console's display in an SDL window, scaled up by kScale, and keeps the
 * window title as a status line. open() must succeed and attach() must hand over the run before
 * on_tick or on_end draw anything, since both check run_ and texture_. on_frame and on_command
 * update the state text and a deque of frame times, and status() trims that deque to the last
 * console second to get the rate. on_tick paces show() to one vertical blank of both console and
 * wall time, and it polls events on every tick.
 */
#include "tools/live_view.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "plugin/commands.h"
#include "sim/model/devices/display.h"

namespace tizo::tools {

namespace {

// The texture keeps the display's own size; only the window is kScale times larger, and the copy
// in show() stretches the texture to fill it.
constexpr int kWidth = sim::Display::kScreenWidth;
constexpr int kHeight = sim::Display::kScreenHeight;
// One vertical blank of the console's display.
constexpr uint64_t kFrameUs = 16683;

}  // namespace

// Each handle is still null if open() stopped early, so only what was created is released, in the
// reverse order of creation. SDL_Quit runs only if SDL_Init succeeded.
LiveView::~LiveView() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  if (sdl_started_) SDL_Quit();
}

tizo::Result<void> LiveView::open() {
  // sdl_started_ is set only after SDL_Init succeeds, so the destructor never quits an SDL that
  // never started.
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return tizo::failure<void>(std::string("cannot open a window: ") + SDL_GetError());
  sdl_started_ = true;
  // Without a display SDL falls back to drivers that draw nowhere, and the
  // run would go on in real time with nothing to see.
  const char* driver = SDL_GetCurrentVideoDriver();
  // A refusal here comes after SDL_Init, so sdl_started_ is already true and the destructor still
  // shuts SDL down.
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
      std::strcmp(driver, "evdev") == 0) {
    return tizo::failure<void>(std::string("no display to show the window on (SDL's video driver is ") +
                               (driver != nullptr ? driver : "none") +
                               "); run it where DISPLAY or WAYLAND_DISPLAY names one");
  }
  // The window is kScale (2) times the display in each direction, centred on the screen.
  window_ = SDL_CreateWindow("tizo-sim run", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * kScale,
                             kHeight * kScale, 0);
  if (window_ == nullptr) return tizo::failure<void>(std::string("cannot open a window: ") + SDL_GetError());
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) return tizo::failure<void>(std::string("cannot draw in the window: ") + SDL_GetError());
  // The pixel format is three bytes per pixel at the display's size, to match capture_rgb() and
  // the pitch of kWidth * 3 passed in show().
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
  if (texture_ == nullptr) return tizo::failure<void>(std::string("cannot draw in the window: ") + SDL_GetError());
  return tizo::success();
}

// Any frame means the plugin is tracking. Its console time is queued so that status() can count
// the frames of the last second.
void LiveView::on_frame(const sim::run::FrameRecord& frame) {
  state_ = "tracking";
  recent_frames_us_.push_back(frame.t_us);
}

// Commands not listed here leave the state as it is.
void LiveView::on_command(uint64_t /*t_us*/, uint8_t command) {
  if (command == CMD_START || command == CMD_START_DETACH) {
    state_ = "waiting";
  } else if (command == CMD_STOP) {
    state_ = "stopped for storage mode";
  } else if (command == CMD_QUIT || command == CMD_QUIT_KEEP) {
    state_ = "stood down";
  }
}

// A frame is dropped once it is a full second old, so the count covers (t - 1 s, t]. For example,
// a frame at 2.0 s is popped once t_us reaches 3.0 s. The deque's size is then shown as the frames
// per second.
std::string LiveView::status(uint64_t t_us) {
  while (!recent_frames_us_.empty() && recent_frames_us_.front() + 1'000'000 <= t_us) recent_frames_us_.pop_front();
  // The buffer is 160 bytes, so a longer title is truncated by snprintf rather than overrunning
  // it.
  char text[160];
  std::snprintf(text, sizeof text, "tizo-sim run - %.2f s console time - %zu fps - %s",
                static_cast<double>(t_us) / 1e6, recent_frames_us_.size(), state_);
  return text;
}

// The title is only set when its text has changed, so an unchanged status costs no SDL call. After
// that, the whole display is copied and presented.
void LiveView::show() {
  const uint64_t now = run_->console().now_us();
  std::string title = status(now);
  if (title != title_) {
    title_ = std::move(title);
    SDL_SetWindowTitle(window_, title_.c_str());
  }
  const std::vector<uint8_t> rgb = run_->console().device<sim::Display>().capture_rgb();
  SDL_UpdateTexture(texture_, nullptr, rgb.data(), kWidth * 3);
  SDL_RenderClear(renderer_);
  // Whole-pixel scaling keeps the camera corner and the cross sharp.
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

// Drains every pending event. closed_ makes the first quit event the only one that calls
// request_stop; closed_by_user() reports that flag.
void LiveView::poll() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    const bool quit = event.type == SDL_QUIT ||
                      (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) ||
                      (event.type == SDL_KEYDOWN &&
                       (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_q));
    if (quit && !closed_) {
      closed_ = true;
      run_->request_stop();
    }
  }
}

// Both gates must pass. A run that is ahead of the clock is held to about 60 shows per wall
// second, and one that falls behind shows once per 16683 µs of console time. Both next times start
// at zero, so the first tick shows. poll() runs on every tick, so the window answers between
// shows.
void LiveView::on_tick(uint64_t t_us) {
  if (run_ == nullptr || texture_ == nullptr) return;
  const auto wall = std::chrono::steady_clock::now();
  if (t_us >= next_show_us_ && wall >= next_show_wall_) {
    show();
    next_show_us_ = t_us + kFrameUs;
    next_show_wall_ = wall + std::chrono::microseconds(kFrameUs);
  }
  poll();
}

// One last show leaves the final screen in the window after the run.
void LiveView::on_end(const sim::run::RunSummary& /*summary*/) {
  if (run_ != nullptr && texture_ != nullptr) show();
}

}  // namespace tizo::tools
