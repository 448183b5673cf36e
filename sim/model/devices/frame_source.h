// Frame sources: the pictures the simulated camera films.
//
// A source is an ordered list of compressed frames, each exactly the bytes a
// camera would send (Motion-JPEG, usually without Huffman tables). The camera
// asks for frame i with i counting up forever; a source starts again at its
// end. Sources are host-only, immutable once made, and never block. A live
// source (a webcam) derives from this class and gives its newest picture
// instead; its frames are then in the order the camera took them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hostio/result.h"

namespace sim {

class FrameSource {
 public:
  // Takes the frames; at least one.
  explicit FrameSource(std::vector<std::vector<uint8_t>> frames, std::string name);
  virtual ~FrameSource() = default;
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  // A raw Motion-JPEG stream: JPEG images one after another, split at their
  // start- and end-of-image markers. Bytes between images are skipped.
  // Failures name the path.
  static tizo::Result<std::unique_ptr<FrameSource>> from_stream_file(const std::string& path);
  // Every *.jpg / *.jpeg file of a folder, in name order.
  static tizo::Result<std::unique_ptr<FrameSource>> from_folder(const std::string& path);
  // A stream file or a folder, whichever path names.
  static tizo::Result<std::unique_ptr<FrameSource>> open(const std::string& path);

  size_t size() const { return frames_.size(); }
  const std::string& name() const { return name_; }
  // The frame the camera sends as its i-th frame, i from 0 on; the span stays
  // valid as long as the source.
  virtual std::span<const uint8_t> frame(uint64_t i) const;
  virtual size_t clip_index(uint64_t i) const { return static_cast<size_t>(i % frames_.size()); }

 private:
  std::vector<std::vector<uint8_t>> frames_;
  std::string name_;
};

// Splits a Motion-JPEG stream into its images. Stops at the first image whose
// end cannot be found; what came before stays.
std::vector<std::vector<uint8_t>> split_mjpeg_stream(std::span<const uint8_t> stream);

}  // namespace sim
