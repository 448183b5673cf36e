#include "analysis/pixel_stages.h"

#include <bit>

namespace {

// The Cb and Cr rows of the BT.601 conversion from 8-bit RGB, as the
// single-precision values nearest to -0.148, -0.291, 0.439, -0.368 and -0.071.
// They are given by their bit patterns so that no compiler or library rounding
// of decimal literals can move them.
constexpr float kCbFromR = std::bit_cast<float>(0xBE178D50u);
constexpr float kCbFromG = std::bit_cast<float>(0xBE94FDF4u);
constexpr float kCbFromB = std::bit_cast<float>(0x3EE0C49Cu);  // also Cr from R
constexpr float kCrFromR = kCbFromB;
constexpr float kCrFromG = std::bit_cast<float>(0xBEBC6A7Fu);
constexpr float kCrFromB = std::bit_cast<float>(0xBD916873u);

constexpr uint8_t kSkin = 0x00;
constexpr uint8_t kOther = 0xFF;

inline uint32_t red(uint32_t pixel) { return pixel & 0xFFu; }
inline uint32_t green(uint32_t pixel) { return (pixel >> 8) & 0xFFu; }
inline uint32_t blue(uint32_t pixel) { return (pixel >> 16) & 0xFFu; }

// Every product and every sum is rounded to single precision on its own, in
// this order; the build turns off floating-point contraction so that no fused
// multiply-add merges two roundings. Conversion truncates toward zero; the
// low byte is kept (the results always lie in 16..239, so nothing is lost).
inline uint8_t chroma_byte(float r, float g, float b, float from_r, float from_g, float from_b) {
  const float value = ((r * from_r + g * from_g) + b * from_b) + 128.0f;
  return static_cast<uint8_t>(static_cast<int32_t>(value) & 0xFF);
}

inline SkinChroma chroma_of(uint32_t pixel) {
  const auto r = static_cast<float>(red(pixel));
  const auto g = static_cast<float>(green(pixel));
  const auto b = static_cast<float>(blue(pixel));
  return {chroma_byte(r, g, b, kCbFromR, kCbFromG, kCbFromB), chroma_byte(r, g, b, kCrFromR, kCrFromG, kCrFromB)};
}

}  // namespace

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

SkinChroma skin_chroma(uint32_t pixel) { return chroma_of(pixel); }

void classify_skin(const uint32_t* image, uint8_t* mask, uint16_t count) {
  const uint16_t end = count > kFramePixels ? static_cast<uint16_t>(kFramePixels) : count;
  for (uint16_t i = 0; i < end; ++i) {
    // Cr only matters when Cb is in range; computing both keeps the loop
    // free of branches and gives the same bytes.
    const SkinChroma chroma = chroma_of(image[i]);
    const bool cb_in = chroma.cb >= 85 && chroma.cb <= 127;
    const bool cr_in = chroma.cr >= 135 && chroma.cr <= 173;
    mask[i] = cb_in && cr_in ? kSkin : kOther;
  }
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
          if (block[r * kFrameCols + c] == kOther) ++others;
        }
      }
      const uint8_t fill = others > threshold ? kOther : kSkin;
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
