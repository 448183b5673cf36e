// Camera frames as the console's USB camera sends them: 160x120 baseline
// JPEG images, 4:2:2, without Huffman tables (a decoder uses the standard
// tables of the JPEG standard's Annex K for them), 30 of them a second.
//
// is_camera_form tells whether a JPEG image is already in that form, so that
// such frames pass through untouched. CameraFrameEncoder turns a 160x120 RGB
// picture into one such frame; the same picture always gives the same bytes
// (TurboJPEG with the accurate integer DCT at a fixed quality).
//
// Host-only. Errors are values; an encoder object is not thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hostio/result.h"

namespace tizo::io {

inline constexpr uint32_t kCameraWidth = 160;
inline constexpr uint32_t kCameraHeight = 120;
inline constexpr uint32_t kCameraFps = 30;

// True when the image is a baseline (SOF0) JPEG of exactly 160x120 with no
// DHT segment before its first scan.
bool is_camera_form(std::span<const uint8_t> jpeg);

// The image without its DHT segments (everything up to the first scan is
// copied segment by segment, the scan and what follows as they are). An image
// whose segments cannot be followed comes back unchanged.
std::vector<uint8_t> strip_huffman_tables(std::span<const uint8_t> jpeg);

class CameraFrameEncoder {
 public:
  static constexpr int kQuality = 85;

  CameraFrameEncoder();
  ~CameraFrameEncoder();
  CameraFrameEncoder(const CameraFrameEncoder&) = delete;
  CameraFrameEncoder& operator=(const CameraFrameEncoder&) = delete;

  // rgb: kCameraWidth x kCameraHeight pixels of R, G, B bytes, rows packed.
  // The camera frame, or a failure that says why.
  Result<std::vector<uint8_t>> encode(std::span<const uint8_t> rgb);

 private:
  void* handle_ = nullptr;
};

}  // namespace tizo::io
