#include "hostio/live_capture.h"

#include <chrono>

#include "hostio/video_decoder.h"

namespace tizo::io {

LiveCapture::LiveCapture() = default;

LiveCapture::~LiveCapture() { stop(); }

std::string LiveCapture::start(const std::string& url, const std::string& input_format) {
  decoder_ = std::make_unique<VideoDecoder>();
  std::string error;
  if (input_format == "video4linux2" || input_format == "v4l2") {
    error = decoder_->open(url, input_format, {{"video_size", "160x120"}, {"framerate", "30"}});
    // A camera without that mode: whatever it offers, scaled.
    if (!error.empty() && error.find("No such file") == std::string::npos &&
        error.find("busy") == std::string::npos) {
      decoder_ = std::make_unique<VideoDecoder>();
      error = decoder_->open(url, input_format);
    }
  } else {
    error = decoder_->open(url, input_format);
  }
  if (!error.empty()) return error;
  thread_ = std::thread([this] { read_loop(); });
  std::unique_lock lock(mutex_);
  first_.wait(lock, [this] { return !newest_.empty() || ended_; });
  if (newest_.empty()) return error_.empty() ? url + ": delivered no picture" : error_;
  return "";
}

void LiveCapture::read_loop() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start{};
  int64_t first_us = 0;
  DecodedFrame frame;
  while (!stopping_ && decoder_->next(&frame)) {
    // A file comes as fast as it can be read; a device at its own pace.
    // Either way a picture is shown from its own time on.
    if (pictures_ == 0) {
      start = Clock::now();
      first_us = frame.t_us;
    } else {
      std::this_thread::sleep_until(start + std::chrono::microseconds(frame.t_us - first_us));
    }
    {
      std::lock_guard lock(mutex_);
      newest_ = std::move(frame.jpeg);
    }
    ++pictures_;
    first_.notify_all();
  }
  std::lock_guard lock(mutex_);
  error_ = decoder_->error();
  ended_ = true;
  first_.notify_all();
}

std::vector<uint8_t> LiveCapture::newest() const {
  std::lock_guard lock(mutex_);
  return newest_;
}

std::string LiveCapture::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void LiveCapture::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace tizo::io
