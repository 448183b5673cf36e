// Every one of the 16,777,216 colours through classify_skin and skin_chroma,
// against a reference that stores every product and every sum through a
// volatile float. The stores force each intermediate to single precision on
// its own, so no compiler flag (FMA contraction, -O3, -march) can change the
// reference; any change in the code under test shows as a difference.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "analysis/pixel_stages.h"

namespace {

// The coefficients from their decimal values; the bit patterns pin the
// nearest single-precision values.
constexpr float kCbR = -0.148f, kCbG = -0.291f, kCbB = 0.439f;
constexpr float kCrR = 0.439f, kCrG = -0.368f, kCrB = -0.071f;
static_assert(std::bit_cast<uint32_t>(kCbR) == 0xBE178D50u);
static_assert(std::bit_cast<uint32_t>(kCbG) == 0xBE94FDF4u);
static_assert(std::bit_cast<uint32_t>(kCbB) == 0x3EE0C49Cu);
static_assert(std::bit_cast<uint32_t>(kCrG) == 0xBEBC6A7Fu);
static_assert(std::bit_cast<uint32_t>(kCrB) == 0xBD916873u);

uint8_t strict_chroma(uint32_t r, uint32_t g, uint32_t b, float kr, float kg, float kb) {
  volatile float fr = static_cast<float>(r), fg = static_cast<float>(g), fb = static_cast<float>(b);
  volatile float pr = fr * kr;
  volatile float pg = fg * kg;
  volatile float pb = fb * kb;
  volatile float sum_rg = pr + pg;
  volatile float sum_rgb = sum_rg + pb;
  volatile float value = sum_rgb + 128.0f;
  const float v = value;
  return static_cast<uint8_t>(static_cast<int32_t>(v) & 0xFF);
}

TEST(ColourSweepTest, EveryColourMatchesStrictReference) {
  constexpr uint32_t kColours = 1u << 24;
  std::vector<uint32_t> image(kFramePixels);
  std::vector<uint8_t> mask(kFramePixels);
  uint32_t mismatches = 0, skin_colours = 0;
  for (uint32_t first = 0; first < kColours; first += kFramePixels) {
    const uint32_t n = std::min<uint32_t>(kFramePixels, kColours - first);
    // Alpha varies too; it must never matter.
    for (uint32_t i = 0; i < n; ++i) image[i] = (first + i) | ((first + i) * 2654435761u & 0xFF000000u);
    classify_skin(image.data(), mask.data(), static_cast<uint16_t>(n));
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t colour = first + i;
      const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = colour >> 16;
      const uint8_t cb = strict_chroma(r, g, b, kCbR, kCbG, kCbB);
      const uint8_t cr = strict_chroma(r, g, b, kCrR, kCrG, kCrB);
      const bool skin = cb >= 85 && cb <= 127 && cr >= 135 && cr <= 173;
      skin_colours += skin;
      const SkinChroma chroma = skin_chroma(image[i]);
      if (mask[i] != (skin ? 0x00 : 0xFF) || chroma.cb != cb || chroma.cr != cr) {
        if (++mismatches <= 10) {
          ADD_FAILURE() << "colour (" << r << ", " << g << ", " << b << "): mask " << int{mask[i]} << " Cb "
                        << int{chroma.cb} << " Cr " << int{chroma.cr} << ", reference Cb " << int{cb} << " Cr "
                        << int{cr};
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // Recorded so that a run shows how much of the colour space is skin.
  RecordProperty("skin_colours", static_cast<int>(skin_colours));
}

}  // namespace
