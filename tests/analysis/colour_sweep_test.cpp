// Every one of the 16,777,216 colours through classify_skin, skin_chroma, the
// straightforward classifier and every form of the fast one, against a
// reference that stores every product and every sum through a volatile float.
// The stores force each intermediate to single precision on its own, so no
// compiler flag (FMA contraction, -O3, -march) can change the reference; any
// change in the code under test shows as a difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/pixel_stages.h"
#include "tests/support/reference.h"
#include "skin_form_helpers.h"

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

uint8_t strict_mask_byte(uint32_t colour) {
  const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  const uint8_t cb = strict_chroma(r, g, b, kCbR, kCbG, kCbB);
  if (cb < 85 || cb > 127) return 0xFF;
  const uint8_t cr = strict_chroma(r, g, b, kCrR, kCrG, kCrB);
  return cr >= 135 && cr <= 173 ? 0x00 : 0xFF;
}

// Frame f holds the colours from f * 19200 on, wrapping past the last
// colour, with alpha varying too (it must never matter).
constexpr uint32_t kColours = 1u << 24;
constexpr uint32_t kColourFrames = (kColours + kFramePixels - 1) / kFramePixels;

void fill_colour_frame(uint32_t f, std::vector<uint32_t>& image) {
  for (uint32_t i = 0; i < kFramePixels; ++i) {
    const uint32_t colour = (f * kFramePixels + i) % kColours;
    image[i] = colour | (colour * 2654435761u & 0xFF000000u);
  }
}

TEST(ColourSweepTest, EveryColourMatchesStrictReference) {
  std::vector<uint32_t> image(kFramePixels);
  std::vector<uint8_t> mask(kFramePixels), straightforward(kFramePixels);
  uint32_t mismatches = 0, skin_colours = 0;
  for (uint32_t first = 0; first < kColours; first += kFramePixels) {
    const uint32_t n = std::min<uint32_t>(kFramePixels, kColours - first);
    // Alpha varies too; it must never matter.
    for (uint32_t i = 0; i < n; ++i) image[i] = (first + i) | ((first + i) * 2654435761u & 0xFF000000u);
    classify_skin(image.data(), mask.data(), static_cast<uint16_t>(n));
    classify_skin_reference(image.data(), straightforward.data(), static_cast<uint16_t>(n));
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t colour = first + i;
      const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = colour >> 16;
      const uint8_t cb = strict_chroma(r, g, b, kCbR, kCbG, kCbB);
      const uint8_t cr = strict_chroma(r, g, b, kCrR, kCrG, kCrB);
      const bool skin = cb >= 85 && cb <= 127 && cr >= 135 && cr <= 173;
      skin_colours += skin;
      const SkinChroma chroma = skin_chroma(image[i]);
      const uint8_t expected = skin ? 0x00 : 0xFF;
      if (mask[i] != expected || straightforward[i] != expected || chroma.cb != cb || chroma.cr != cr) {
        if (++mismatches <= 10) {
          ADD_FAILURE() << "colour (" << r << ", " << g << ", " << b << "): mask " << int{mask[i]}
                        << " straightforward " << int{straightforward[i]} << " Cb "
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

// Each form on its own, whatever classify_skin would pick on this machine:
// the classifier over every colour, and the fused pass over every colour laid
// out as frames (mask and both projections against the straightforward ones).
class SkinFormSweepTest : public testing::TestWithParam<const char*> {};

TEST_P(SkinFormSweepTest, EveryColourMatchesStrictReference) {
  const SkinForm* form = skin_form_named(GetParam());
  if (form == nullptr) GTEST_SKIP() << GetParam() << " does not run on this processor";
  const SkinTable* table = form->needs_table ? &built_skin_table() : nullptr;
  std::vector<uint32_t> image(kFramePixels);
  std::vector<uint8_t> expected(kFramePixels), mask(kFramePixels), fused(kFramePixels);
  std::vector<uint8_t> col_hist(kFrameCols), row_hist(kFrameRows), want_cols(kFrameCols), want_rows(kFrameRows);
  uint32_t mismatches = 0;
  for (uint32_t f = 0; f < kColourFrames; ++f) {
    fill_colour_frame(f, image);
    for (uint32_t i = 0; i < kFramePixels; ++i) expected[i] = strict_mask_byte(image[i] & 0xFFFFFFu);
    form->classify(image.data(), mask.data(), kFramePixels, table);
    form->classify_project(image.data(), fused.data(), col_hist.data(), row_hist.data(), table);
    project_mask_reference(expected.data(), want_cols.data(), want_rows.data(), 159, 119);
    for (uint32_t i = 0; i < kFramePixels; ++i) {
      if ((mask[i] != expected[i] || fused[i] != expected[i]) && ++mismatches <= 10) {
        ADD_FAILURE() << "colour 0x" << std::hex << (image[i] & 0xFFFFFFu) << ": classify " << int{mask[i]}
                      << ", fused " << int{fused[i]} << ", reference " << int{expected[i]};
      }
    }
    if ((col_hist != want_cols || row_hist != want_rows) && ++mismatches <= 10) {
      ADD_FAILURE() << "projections of colour frame " << f;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, SkinFormSweepTest, testing::ValuesIn(kSkinFormNames), skin_form_test_name);

}  // namespace
