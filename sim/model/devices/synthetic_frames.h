// A synthetic picture for the camera: a skin-coloured square that moves across a
// blue background, one step a frame. Needs no sample data, so tests and
// demos run anywhere.
//
// Frames are 160x120 Motion-JPEG as a USB camera sends them: 4:2:2, quality 90,
// no Huffman tables (the decoder falls back to the standard ones).
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/region.h"
#include "sim/model/devices/frame_source.h"

namespace sim {

struct SyntheticPicture {
  uint32_t frames = 30;
  int32_t square = 40;      // side of the square, in pixels
  int32_t step = 3;         // pixels it moves to the right per frame
  uint32_t skin_rgb = 0x7896C8;  // 0xBBGGRR: (200, 150, 120)
  uint32_t background_rgb = 0xC06020;
};

// The pixels of frame i, in the console's 32-bit layout (R in bits 0-7),
// row stride 160.
void synthetic_pixels(const SyntheticPicture& picture, uint32_t i, uint32_t* pixels);

std::unique_ptr<FrameSource> make_synthetic_source(const SyntheticPicture& picture = {});

}  // namespace sim
