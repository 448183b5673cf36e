/*
 * Tells whether a JPEG image already has the camera's form, and produces that form from a raw RGB
 * picture. walk_header follows the marker segments from just after the start-of-image marker to
 * the first scan header and hands each one to a callback. is_camera_form uses that walk to check
 * the frame header and look for tables, and strip_huffman_tables uses it to copy every segment
 * except DHT. CameraFrameEncoder holds one TurboJPEG compressor handle from construction to
 * destruction; encode compresses with it and then strips the tables from the output.
 */
#include "hostio/camera_frames.h"

#include <turbojpeg.h>

namespace tizo::io {

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kSof0 = 0xC0;
constexpr uint8_t kDht = 0xC4;
constexpr uint8_t kSos = 0xDA;

// Calls visit(marker, offset, length_with_marker) for each marker segment from
// just after the start-of-image marker up to and including the first scan's
// header. Returns false when the segments cannot be followed that far.
template <class Visit>
bool walk_header(std::span<const uint8_t> s, Visit visit) {
  if (s.size() < 4 || s[0] != kMarker || s[1] != kSoi) return false;
  size_t pos = 2;
  while (pos + 4 <= s.size()) {
    if (s[pos] != kMarker) return false;
    const uint8_t marker = s[pos + 1];
    // A second FF is a fill byte: moving on by one puts the following FF at pos, so the next pass
    // reads the real marker.
    if (marker == kMarker) {
      ++pos;  // fill byte
      continue;
    }
    // The big-endian length counts its own two bytes but not the marker, so a segment spans 2 +
    // length bytes; FF DB 00 43 gives length 67 and a 69-byte segment.
    const size_t length = static_cast<size_t>(s[pos + 2]) << 8 | s[pos + 3];
    if (length < 2 || pos + 2 + length > s.size()) return false;
    visit(marker, pos, 2 + length);
    // Stopping at SOS means the entropy-coded data, where FF bytes are not markers, is never
    // parsed.
    if (marker == kSos) return true;
    pos += 2 + length;
  }
  return false;
}

}  // namespace

bool is_camera_form(std::span<const uint8_t> jpeg) {
  bool baseline_160x120 = false;
  bool other_frame = false;
  bool tables = false;
  const bool complete = walk_header(jpeg, [&](uint8_t marker, size_t pos, size_t length) {
    if (marker == kDht) tables = true;
    // C4, C8 and CC lie in the C0-CF range but are not frame headers.
    const bool start_of_frame = marker >= 0xC0 && marker <= 0xCF && marker != kDht && marker != 0xC8 &&
                                marker != 0xCC;
    if (!start_of_frame) return;
    // The height and width sit at pos+5 to pos+8, so an SOF0 segment needs at least 9 bytes
    // including its marker before they can be read.
    if (marker != kSof0 || length < 9) {
      other_frame = true;
      return;
    }
    const uint32_t height = static_cast<uint32_t>(jpeg[pos + 5]) << 8 | jpeg[pos + 6];
    const uint32_t width = static_cast<uint32_t>(jpeg[pos + 7]) << 8 | jpeg[pos + 8];
    baseline_160x120 = width == kCameraWidth && height == kCameraHeight;
  });
  return complete && baseline_160x120 && !other_frame && !tables;
}

std::vector<uint8_t> strip_huffman_tables(std::span<const uint8_t> jpeg) {
  // The first two bytes are copied unchecked; if they are not a valid SOI, the failed walk makes
  // this copy unused.
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + std::min<size_t>(2, jpeg.size()));
  size_t scan = 0;
  const bool complete = walk_header(jpeg, [&](uint8_t marker, size_t pos, size_t length) {
    if (marker == kSos) scan = pos;
    if (marker != kDht && marker != kSos) out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + pos + length);
  });
  if (!complete) return {jpeg.begin(), jpeg.end()};
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan), jpeg.end());
  return out;
}

CameraFrameEncoder::CameraFrameEncoder() : handle_(tjInitCompress()) {}

CameraFrameEncoder::~CameraFrameEncoder() {
  if (handle_ != nullptr) tjDestroy(handle_);
}

Result<std::vector<uint8_t>> CameraFrameEncoder::encode(std::span<const uint8_t> rgb) {
  if (handle_ == nullptr) {
    return failure<std::vector<uint8_t>>("cannot start the JPEG encoder");
  }
  // 160 x 120 x 3 = 57600 bytes, packed rows with no padding.
  if (rgb.size() != static_cast<size_t>(kCameraWidth) * kCameraHeight * 3) {
    return failure<std::vector<uint8_t>>("the picture is not 160x120 RGB");
  }
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // Standard Huffman tables (no optimisation), so that dropping them loses
  // nothing: the decoder's defaults are those same tables.
  const int status = tjCompress2(handle_, rgb.data(), static_cast<int>(kCameraWidth), 0,
                                 static_cast<int>(kCameraHeight), TJPF_RGB, &jpeg, &size, TJSAMP_422, kQuality,
                                 TJFLAG_ACCURATEDCT);
  if (status != 0) {
    std::string message = std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle_);
    tjFree(jpeg);
    return failure<std::vector<uint8_t>>(std::move(message));
  }
  // The tables are stripped into a new vector before tjFree releases the TurboJPEG buffer it is
  // built from.
  std::vector<uint8_t> frame = strip_huffman_tables({jpeg, static_cast<size_t>(size)});
  tjFree(jpeg);
  return success(std::move(frame));
}

}  // namespace tizo::io
