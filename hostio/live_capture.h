// A webcam (or any input FFmpeg reads) as a live camera: a thread of its own
// reads it through VideoDecoder and keeps the newest camera frame
// (hostio/camera_frames.h), at the pace of the pictures' own times, so a file
// plays in real time as a device would deliver it.
//
// A V4L2 device ("video4linux2") is asked for 160x120 at 30 frames a second;
// when it offers no such mode it is taken as it comes and scaled. start()
// returns once the first picture is there (or with a message naming the
// input: missing, busy, not a video); newest() may be called from any thread.
// At the input's end the last picture stays. Host-only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostio/result.h"

namespace tizo::io {

class VideoDecoder;

class LiveCapture {
 public:
  LiveCapture();
  ~LiveCapture();
  LiveCapture(const LiveCapture&) = delete;
  LiveCapture& operator=(const LiveCapture&) = delete;

  Result<void> start(const std::string& url, const std::string& input_format);
  std::vector<uint8_t> newest() const;
  // Pictures read so far.
  uint64_t pictures() const { return pictures_; }
  void stop();

 private:
  void read_loop();

  std::unique_ptr<VideoDecoder> decoder_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable first_;
  std::vector<uint8_t> newest_;
  std::string first_error_;  // why reading ended, for start() to report
  bool ended_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> pictures_{0};
};

}  // namespace tizo::io
