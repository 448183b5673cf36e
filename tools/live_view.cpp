#include "tools/live_view.h"

#include <SDL.h>

#include <vector>

#include "sim/model/devices/display.h"

namespace tizo::tools {

namespace {

constexpr int kWidth = sim::Display::kScreenWidth;
constexpr int kHeight = sim::Display::kScreenHeight;
// One vertical blank of the console's display.
constexpr uint64_t kFrameUs = 16683;

}  // namespace

LiveView::~LiveView() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  if (sdl_started_) SDL_Quit();
}

std::string LiveView::open() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("cannot open a window: ") + SDL_GetError();
  sdl_started_ = true;
  window_ = SDL_CreateWindow("tizo-sim run", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * kScale,
                             kHeight * kScale, 0);
  if (window_ == nullptr) return std::string("cannot open a window: ") + SDL_GetError();
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) return std::string("cannot draw in the window: ") + SDL_GetError();
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
  if (texture_ == nullptr) return std::string("cannot draw in the window: ") + SDL_GetError();
  return "";
}

void LiveView::show() {
  const std::vector<uint8_t> rgb = run_->console().device<sim::Display>().capture_rgb();
  SDL_UpdateTexture(texture_, nullptr, rgb.data(), kWidth * 3);
  SDL_RenderClear(renderer_);
  // Whole-pixel scaling keeps the camera corner and the cross sharp.
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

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

void LiveView::on_end(const sim::run::RunSummary& /*summary*/) {
  if (run_ != nullptr && texture_ != nullptr) show();
}

}  // namespace tizo::tools
