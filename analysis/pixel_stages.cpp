#include "analysis/pixel_stages.h"

#include "analysis/chroma.h"
#include "analysis/skin_forms.h"

using chroma::blue;
using chroma::green;
using chroma::red;

void smooth_3x3(const uint32_t* src, uint32_t* dst, uint8_t cols, uint8_t rows) {
  const uint8_t col_end = cols > kFrameCols ? static_cast<uint8_t>(kFrameCols) : cols;
  const uint8_t row_end = rows > kFrameRows ? static_cast<uint8_t>(kFrameRows) : rows;
  for (uint8_t r = 0; r < row_end; ++r) {
    for (uint8_t c = 0; c < col_end; ++c) {
      const auto j = static_cast<uint16_t>(r * kFrameCols + c);
      if (r == 0 || r == 119 || c == 0 || c == 159) {
        dst[j] = src[j];
        continue;
      }
      uint16_t sum_r = 0, sum_g = 0, sum_b = 0;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          const uint32_t p = src[static_cast<uint16_t>(j + dr * kFrameCols + dc)];
          sum_r = static_cast<uint16_t>(sum_r + red(p));
          sum_g = static_cast<uint16_t>(sum_g + green(p));
          sum_b = static_cast<uint16_t>(sum_b + blue(p));
        }
      }
      dst[j] = static_cast<uint32_t>(sum_r / 9u) | static_cast<uint32_t>(sum_g / 9u) << 8 |
               static_cast<uint32_t>(sum_b / 9u) << 16;
    }
  }
}

SkinChroma skin_chroma(uint32_t pixel) {
  return {chroma::cb_byte(red(pixel), green(pixel), blue(pixel)),
          chroma::cr_byte(red(pixel), green(pixel), blue(pixel))};
}

void classify_skin(const uint32_t* image, uint8_t* mask, uint16_t count) {
  fastest_skin_form(false).classify(image, mask, count, nullptr);
}

bool block_size_valid(uint8_t block_size) {
  return block_size >= 1 && kFrameCols % block_size == 0 && kFrameRows % block_size == 0;
}

void block_filter(uint8_t* mask, uint8_t block_size, uint8_t threshold) {
  // A size that does not tile the frame would read and write past the mask.
  if (!block_size_valid(block_size)) return;
  const uint8_t a = block_size;
  for (uint8_t x = 0; x < kFrameCols; x = static_cast<uint8_t>(x + a)) {
    for (uint8_t y = 0; y < kFrameRows; y = static_cast<uint8_t>(y + a)) {
      uint8_t* block = mask + y * kFrameCols + x;
      uint16_t others = 0;
      for (int r = 0; r < a; ++r) {
        for (int c = 0; c < a; ++c) {
          if (block[r * kFrameCols + c] == chroma::kOther) ++others;
        }
      }
      const uint8_t fill = others > threshold ? chroma::kOther : chroma::kSkin;
      for (int r = 0; r < a; ++r) {
        for (int c = 0; c < a; ++c) block[r * kFrameCols + c] = fill;
      }
    }
  }
}

void make_preview565(const uint32_t* image, uint16_t* preview) {
  for (int i = 0; i < kFramePixels; ++i) {
    const uint32_t p = image[i];
    preview[i] = static_cast<uint16_t>(red(p) >> 3 | (green(p) >> 2) << 5 | (blue(p) >> 3) << 11);
  }
}
