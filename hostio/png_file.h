// PNG reading into 8-bit RGB and PNG writing of 8-bit gray or RGB images,
// with libpng.
//
// Host code. Reading accepts every PNG colour type and bit depth: palettes
// and gray become RGB, samples below 8 bits are scaled up, 16-bit samples
// keep their high byte, an alpha channel or tRNS transparency is dropped, and
// no gamma correction is applied, so the stored samples are what the caller
// gets. Errors are values, never exceptions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "hostio/result.h"

namespace tizo::io {

enum class PngStatus : uint8_t {
  ok,
  not_png,    // the data does not start with the PNG signature
  too_large,  // wider or taller than the limits; no pixels were decoded
  corrupt,    // libpng rejected the data
};

struct PngReadResult {
  PngStatus status = PngStatus::corrupt;
  uint32_t width = 0;   // from the header, also for too_large
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // width x height pixels of R, G, B bytes, rows packed
  std::string detail;        // libpng's message when corrupt

  bool ok() const { return status == PngStatus::ok; }
};

// Decodes a whole PNG file held in memory. Images wider than max_width or
// taller than max_height are refused after the header, before any pixel
// memory is allocated.
PngReadResult read_png_rgb(std::span<const uint8_t> png, uint32_t max_width, uint32_t max_height);

enum class PngPixels : uint8_t {
  gray8,  // one byte per pixel
  rgb8,   // three bytes per pixel: R, G, B
};

enum class PngEffort : uint8_t {
  small,  // libpng's default compression
  fast,   // several times faster, files somewhat larger (for many pictures a run)
};

// Writes width x height pixels (rows packed, no padding) to path as an 8-bit
// PNG of the given kind, replacing any existing file. A failure says what
// failed.
tizo::Result<void> write_png(const std::filesystem::path& path, std::span<const uint8_t> pixels, uint32_t width,
                             uint32_t height, PngPixels kind, PngEffort effort = PngEffort::small);

}  // namespace tizo::io
