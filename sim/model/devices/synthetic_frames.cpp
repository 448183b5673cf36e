/*
 * Builds a looping test clip for the camera. synthetic_pixels paints the square at a position
 * taken from the frame index, and make_synthetic_source compresses each frame with libjpeg-turbo
 * at 4:2:2. strip_huffman_tables then removes the DHT segments before the frames go into a
 * FrameSource. A libjpeg-turbo failure is fatal.
 */
#include "sim/model/devices/synthetic_frames.h"

#include <turbojpeg.h>

#include <vector>

#include "sim/model/kernel/fatal.h"

namespace sim {

namespace {

constexpr int kCols = 160;
constexpr int kRows = 120;
constexpr int kQuality = 90;

// Drops every DHT segment before the scan, as cameras leave the tables out.
std::vector<uint8_t> strip_huffman_tables(const uint8_t* jpeg, size_t size) {
  // Copies the SOI, then walks the segments by their big-endian lengths, keeping every one but
  // DHT; at SOS the rest, scan and EOI included, is copied unchanged.
  std::vector<uint8_t> out(jpeg, jpeg + 2);
  size_t pos = 2;
  while (pos + 4 <= size) {
    const uint8_t marker = jpeg[pos + 1];
    const size_t length = static_cast<size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    if (marker == 0xDA) {
      out.insert(out.end(), jpeg + pos, jpeg + size);
      break;
    }
    if (marker != 0xC4) {
      out.insert(out.end(), jpeg + pos, jpeg + pos + 2 + length);
    }
    pos += 2 + length;
  }
  return out;
}

}  // namespace

void synthetic_pixels(const SyntheticPicture& picture, uint32_t i, uint32_t* pixels) {
  const int32_t travel = kCols - picture.square;
  // The square wraps along the row: with the defaults travel is 160 - 40 = 120, so frame 45 has
  // its left edge at 45 * 3 % 120 = 15. A square at least as wide as the frame stays at x = 0.
  const int32_t left = travel > 0 ? static_cast<int32_t>(static_cast<int64_t>(i) * picture.step % travel) : 0;
  const int32_t top = (kRows - picture.square) / 2;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      const bool inside = x >= left && x < left + picture.square && y >= top && y < top + picture.square;
      pixels[y * kCols + x] = inside ? picture.skin_rgb : picture.background_rgb;
    }
  }
}

std::unique_ptr<FrameSource> make_synthetic_source(const SyntheticPicture& picture) {
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) {
    fatal("synthetic frames: %s", tjGetErrorStr2(nullptr));
  }
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint32_t> pixels(kCols * kRows);
  for (uint32_t i = 0; i < picture.frames; ++i) {
    synthetic_pixels(picture, i, pixels.data());
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // RGBX reads each 32-bit word byte by byte, so on a little-endian host R in bits 0-7 is read
    // first; a pitch of 0 means packed rows.
    if (tjCompress2(handle, reinterpret_cast<const unsigned char*>(pixels.data()), kCols, 0, kRows,
                    TJPF_RGBX, &jpeg, &size, TJSAMP_422, kQuality, 0) != 0) {
      fatal("synthetic frames: %s", tjGetErrorStr2(handle));
    }
    frames.push_back(strip_huffman_tables(jpeg, size));
    tjFree(jpeg);
  }
  tjDestroy(handle);
  return std::make_unique<FrameSource>(std::move(frames), "synthetic");
}

}  // namespace sim
