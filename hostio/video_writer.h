// A video file from RGB pictures, through FFmpeg's libraries: H.264 (libx264)
// in .mp4 or VP9 (libvpx) in .webm, chosen by the file's extension, at a fixed
// frame rate, each picture scaled up by a whole factor with hard pixel edges.
//
// open() creates the file and writes its header, so a bad path or extension
// is found before anything is recorded; write() adds one picture; finish()
// flushes the encoder and closes the file (the destructor closes an
// unfinished file without flushing). The encoders run on one thread with
// bit-exact flags, so the same pictures give the same file.
//
// Host-only; not thread-safe. Messages name the file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "hostio/result.h"

namespace tizo::io {

class VideoWriter {
 public:
  VideoWriter();
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // width x height: the pictures' size (even); scale: 1 or more.
  // A failure names the file.
  Result<void> open(const std::string& path, uint32_t width, uint32_t height, uint32_t scale, uint32_t fps);
  // rgb: width x height pixels of R, G, B bytes, rows packed.
  Result<void> write(std::span<const uint8_t> rgb);
  Result<void> finish();

  uint64_t frames() const { return frames_; }

 private:
  struct State;
  Result<void> encode(bool flush);

  std::unique_ptr<State> state_;
  std::string path_;
  uint64_t frames_ = 0;
};

}  // namespace tizo::io
