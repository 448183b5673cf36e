#include "analysis/pixel_stages.h"

#include <bit>
#include <cstring>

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

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

uint16_t preview_pixel(uint32_t p) {
  return static_cast<uint16_t>(red(p) >> 3 | (green(p) >> 2) << 5 | (blue(p) >> 3) << 11);
}

// Two pixels converted at once, 32 bits wide: the R | G halves of both in one
// word and the B | alpha halves in another, so that each field of both
// pixels takes one shift and one mask. The first pixel's halves come with a
// halfword load each, which saves taking them out of its word. Returns the
// word whose halves are the two preview pixels in memory order.
inline uint32_t preview_pair(const uint32_t* pair) {
  const auto* first = static_cast<const unsigned char*>(__builtin_assume_aligned(pair, 4));
  uint16_t red_green, blue_alpha;
  std::memcpy(&red_green, first + (kLittleEndian ? 0 : 2), 2);
  std::memcpy(&blue_alpha, first + (kLittleEndian ? 2 : 0), 2);
  const uint32_t second = pair[1];
  const uint32_t red_greens = red_green | second << 16;
  const uint32_t blue_alphas = blue_alpha | (second & 0xFFFF0000u);
  const uint32_t both = ((red_greens >> 3) & 0x001F001Fu) | ((red_greens >> 5) & 0x07E007E0u) |
                        ((blue_alphas << 8) & 0xF800F800u);
  return kLittleEndian ? both : (both << 16 | both >> 16);
}

}  // namespace

void make_preview565(const uint32_t* image, uint16_t* preview) {
  // Pairs are stored as words, which the console only takes aligned; every
  // preview buffer the plugin has is, and any other goes pixel by pixel.
  if (reinterpret_cast<uintptr_t>(preview) % 4 != 0) {
    for (int i = 0; i < kFramePixels; ++i) preview[i] = preview_pixel(image[i]);
    return;
  }
  auto* out = static_cast<unsigned char*>(__builtin_assume_aligned(preview, 4));
  // Sixteen pixels a step, so that the loop's own instructions spread over
  // eight stores.
  for (int i = 0; i < kFramePixels; i += 16, out += 32) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const uint32_t word = preview_pair(image + i + 2 * k);
      std::memcpy(out + 4 * k, &word, 4);
    }
  }
}
