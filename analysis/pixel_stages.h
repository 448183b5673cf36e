// Per-pixel stages of the frame pipeline: 3x3 smoothing, skin classification,
// block filtering of the skin mask, and the 16-bit preview.
//
// Buffers are frame-sized with a row stride of kFrameCols:
// - a frame holds 32-bit pixels with R in bits 0-7, G in 8-15, B in 16-23 and
//   alpha in 24-31 (the decoder's output, display pixel format 3);
// - a mask holds one byte per pixel, 0x00 for skin and 0xFF for anything else;
// - a preview holds 16-bit pixels with R in bits 0-4, G in 5-10 and B in 11-15
//   (display pixel format 0).
// Any thread may call these functions on buffers it owns. They never allocate,
// never block and call no platform service. Counts beyond the frame are clamped
// to the frame, so no stage ever touches memory past a frame-sized buffer.
#pragma once

#include <cstdint>

inline constexpr int kFrameCols = 160, kFrameRows = 120, kFramePixels = 19200;

// Smooths src into dst (distinct buffers) over rows 0..rows-1 and columns
// 0..cols-1. Pixels in row 0, row 119, column 0 or column 159 are copied whole,
// alpha included, whatever the counts; every other pixel becomes the truncated
// mean of its 3x3 neighbourhood per channel, with alpha 0. Pixels outside the
// counts are left as they are in dst.
void smooth_3x3(const uint32_t* src, uint32_t* dst, uint8_t cols, uint8_t rows);

// The chroma bytes the classifier works with: Cb and Cr of BT.601 in single
// precision, each truncated toward zero and cut to its low 8 bits.
struct SkinChroma {
  uint8_t cb;
  uint8_t cr;
};

// Cb and Cr bytes of one pixel, computed exactly as classify_skin computes them.
SkinChroma skin_chroma(uint32_t pixel);

// Writes one mask byte for each of the first count pixels (count 0 does
// nothing): 0x00 when Cb lies in 85..127 and Cr in 135..173, else 0xFF.
void classify_skin(const uint32_t* image, uint8_t* mask, uint16_t count);

// True for the block sizes that tile the frame: 1, 2, 4, 5, 8, 10, 20 and 40.
bool block_size_valid(uint8_t block_size);

// Replaces every block_size x block_size block of the mask in place by all
// 0xFF when it holds more than threshold bytes of 0xFF, else by all 0x00. A
// block size that does not tile the frame leaves the mask unchanged.
void block_filter(uint8_t* mask, uint8_t block_size, uint8_t threshold);

// Converts all kFramePixels pixels of image into the 16-bit preview by keeping
// the top 5, 6 and 5 bits of R, G and B.
void make_preview565(const uint32_t* image, uint16_t* preview);
