// Decoded pictures of a video through FFmpeg's libraries, turned into camera
// frames (hostio/camera_frames.h).
//
// VideoDecoder opens anything libavformat reads (a file, an image, a capture
// device by its input format), picks the best video stream and decodes it with
// one thread, so the same input gives the same pictures. Each picture comes
// with its time from the stream's first picture, in microseconds, and as a
// camera frame: turned upright by the stream's rotation, cropped to 4:3 from
// the centre, scaled to 160x120 (bit-exact bicubic scaling) and encoded as the
// camera encodes. A Motion-JPEG packet already in the camera's form is the
// frame as it is, byte for byte. Pictures without a time follow the previous one by the
// stream's frame interval.
//
// Host-only; not thread-safe. Messages name the input.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostio/result.h"

namespace tizo::io {

struct DecodedFrame {
  int64_t t_us = 0;
  std::vector<uint8_t> jpeg;  // the camera frame
};

class VideoDecoder {
 public:
  VideoDecoder();
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // input_format: "" to probe the input, or a libavformat input name (e.g.
  // "video4linux2"). options: demuxer options (e.g. video_size). A failure
  // names url.
  Result<void> open(const std::string& url, const std::string& input_format = "",
                   const std::map<std::string, std::string>& options = {});

  // The next picture into *frame: true, or false at the end of the stream;
  // a failure names url and what went wrong.
  Result<bool> next(DecodedFrame* frame);
  // The stream's frame interval, from its frame rate (1/25 s when unknown).
  int64_t frame_us() const { return frame_us_; }
  // Whether the input keeps no times of its own (a raw stream, an image): its
  // demuxer then times the pictures at the rate its "framerate" option sets.
  bool untimed() const { return untimed_; }

 private:
  struct State;
  Result<bool> convert(DecodedFrame* frame);
  Result<bool> fail(std::string message) const;

  std::unique_ptr<State> state_;
  std::string url_;
  int64_t frame_us_ = 40'000;
  bool untimed_ = false;
};

}  // namespace tizo::io
