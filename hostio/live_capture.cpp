/*
 * Runs a VideoDecoder on a background thread and publishes each picture's JPEG bytes under mutex_,
 * paced by the pictures' timestamps. start() opens the input, launches read_loop() and blocks on
 * first_ until a picture arrives or the loop ends. read_loop() sets ended_ and the error under the
 * same mutex before notifying, so that wait always wakes. stop() only sets a flag and joins, so it
 * returns once the read in progress has finished.
 */
#include "hostio/live_capture.h"

#include <chrono>

#include "hostio/video_decoder.h"

namespace tizo::io {

LiveCapture::LiveCapture() = default;

LiveCapture::~LiveCapture() { stop(); }

Result<void> LiveCapture::start(const std::string& url, const std::string& input_format) {
  decoder_ = std::make_unique<VideoDecoder>();
  Result<void> opened;
  // For V4L2 the small mode is requested first; errors that mention a missing file or a busy
  // device are returned as they are, and any other error leads to a plain open.
  if (input_format == "video4linux2" || input_format == "v4l2") {
    opened = decoder_->open(url, input_format, {{"video_size", "160x120"}, {"framerate", "30"}});
    // A camera without that mode: whatever it offers, scaled.
    if (!opened.ok() && opened.error.find("No such file") == std::string::npos &&
        opened.error.find("busy") == std::string::npos) {
      // The retry starts from a new decoder rather than from the one whose open failed.
      decoder_ = std::make_unique<VideoDecoder>();
      opened = decoder_->open(url, input_format);
    }
  } else {
    opened = decoder_->open(url, input_format);
  }
  if (!opened.ok()) return opened;
  thread_ = std::thread([this] { read_loop(); });
  std::unique_lock lock(mutex_);
  // Either a first picture or the end of reading ends the wait; only the end, with no picture,
  // makes start() fail.
  first_.wait(lock, [this] { return !newest_.empty() || ended_; });
  if (newest_.empty()) return failure<void>(first_error_.empty() ? url + ": delivered no picture" : first_error_);
  return success();
}

void LiveCapture::read_loop() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start{};
  int64_t first_us = 0;
  DecodedFrame frame;
  Result<bool> read = success(false);
  while (!stopping_ && (read = decoder_->next(&frame)).ok() && *read.value) {
    // A file comes as fast as it can be read; a device at its own pace.
    // Either way a picture is shown from its own time on.
    if (pictures_ == 0) {
      start = Clock::now();
      first_us = frame.t_us;
    } else {
      // Each picture waits for its offset from the first one; e.g. first t_us 1,000,000 and a
      // later 1,033,333 is published 33,333 microseconds after the first.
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
  // Stored even after pictures were delivered; start() reports it only when none came.
  first_error_ = read.error;
  ended_ = true;
  first_.notify_all();
}

std::vector<uint8_t> LiveCapture::newest() const {
  std::lock_guard lock(mutex_);
  return newest_;
}

void LiveCapture::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace tizo::io
