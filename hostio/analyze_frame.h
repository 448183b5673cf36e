// The per-frame analysis of the capture loop, run on the host: the capture
// loop's own stages (analysis/frame_stages.h) with the settings a tracker can
// have. tizo-sim analyze prints its results, and the simulator's tests compare
// the plugin's boxes against it. Smoothing, when asked, reads the frame as the
// decoder's own buffer; without it the frame is analysed as if decoded in
// place.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "analysis/pixel_stages.h"
#include "analysis/region.h"

namespace tizo::io {

struct AnalysisSettings {
  bool smooth = false;
  bool block_filter = false;
  uint8_t block_size = 0;  // used only when block_filter is on
  uint8_t block_threshold = 0;
  uint8_t row_threshold = 24;
  uint8_t col_threshold = 24;
};

struct FrameAnalysis {
  RegionBox box{};
  int32_t center[2] = {0, 0};
  int32_t offset[2] = {0, 0};
  uint32_t skin_pixels = 0;  // mask bytes equal to 0x00 after every stage
  std::array<uint32_t, kFramePixels> image{};  // the analysed frame: the input, or its smoothed copy
  std::array<uint8_t, kFramePixels> mask{};
  std::array<uint16_t, kFramePixels> preview{};
  std::array<uint8_t, kFrameCols> col_hist{};
  std::array<uint8_t, kFrameRows> row_hist{};
};

// Analyses one 160x120 frame (row stride kFrameCols) into out. out is large
// (about 150 KB); keep it on the heap.
void analyze_frame(const uint32_t* frame, const AnalysisSettings& settings, FrameAnalysis& out);

// The preview as a viewer sees display format 0: every 5- or 6-bit channel
// widened to 8 bits by repeating its top bits (0x1F -> 0xFF, 0x10 -> 0x84),
// as R, G, B bytes.
std::vector<uint8_t> preview_to_rgb888(const std::array<uint16_t, kFramePixels>& preview);

}  // namespace tizo::io
