// Smoothing, classification, block filter and preview on hand-picked inputs.
// The exhaustive colour check of the classifier lives in colour_sweep_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis/pixel_stages.h"
#include "frame_helpers.h"

namespace {

// ---------------------------------------------------------------- smooth_3x3

// Straightforward two-dimensional reading of the smoothing rule: the fixed
// border (row 0, row 119, column 0, column 159) is copied whole, every other
// pixel inside the counts becomes the truncated 3x3 mean with alpha 0.
std::vector<uint32_t> smooth_reference(const std::vector<uint32_t>& src, std::vector<uint32_t> dst, int cols,
                                       int rows) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (r == 0 || r == 119 || c == 0 || c == 159) {
        dst[r * 160 + c] = src[r * 160 + c];
        continue;
      }
      uint32_t sums[3] = {0, 0, 0};
      for (int y = r - 1; y <= r + 1; ++y) {
        for (int x = c - 1; x <= c + 1; ++x) {
          for (int ch = 0; ch < 3; ++ch) sums[ch] += (src[y * 160 + x] >> (8 * ch)) & 0xFF;
        }
      }
      dst[r * 160 + c] = rgba(sums[0] / 9, sums[1] / 9, sums[2] / 9, 0);
    }
  }
  return dst;
}

struct SmoothCounts {
  uint8_t cols;
  uint8_t rows;
  int expect_cols;  // after clamping to the frame
  int expect_rows;
};

class SmoothCountsTest : public testing::TestWithParam<SmoothCounts> {};

TEST_P(SmoothCountsTest, MatchesReferenceInsideCountsAndLeavesTheRest) {
  const SmoothCounts p = GetParam();
  const std::vector<uint32_t> src = random_frame(7);
  const uint32_t fill = 0xA5A5A5A5u;
  std::vector<uint32_t> dst = guarded(fill);
  smooth_3x3(src.data(), dst.data(), p.cols, p.rows);
  const std::vector<uint32_t> expected = smooth_reference(src, guarded(fill), p.expect_cols, p.expect_rows);
  for (int i = 0; i < kFramePixels; ++i) {
    ASSERT_EQ(dst[i], expected[i]) << "row " << i / 160 << " column " << i % 160;
  }
  EXPECT_TRUE(guard_intact(dst, fill));
}

INSTANTIATE_TEST_SUITE_P(Counts, SmoothCountsTest,
                         testing::Values(SmoothCounts{160, 120, 160, 120},
                                         // The border tests stay at 119 and 159, so the
                                         // last counted row and column are smoothed.
                                         SmoothCounts{100, 50, 100, 50}, SmoothCounts{1, 1, 1, 1},
                                         SmoothCounts{0, 120, 0, 0}, SmoothCounts{160, 0, 0, 0},
                                         // Beyond the frame: clamped.
                                         SmoothCounts{255, 255, 160, 120}, SmoothCounts{161, 121, 160, 120}));

TEST(SmoothTest, BorderKeepsAlphaAndUniformColourLosesItInside) {
  const uint32_t colour = rgba(12, 200, 77, 0xFF);
  std::vector<uint32_t> src(kFramePixels, colour);
  std::vector<uint32_t> dst(kFramePixels, 0);
  smooth_3x3(src.data(), dst.data(), 160, 120);
  for (int r = 0; r < 120; ++r) {
    for (int c = 0; c < 160; ++c) {
      const bool border = r == 0 || r == 119 || c == 0 || c == 159;
      ASSERT_EQ(dst[r * 160 + c], border ? colour : colour & 0x00FFFFFFu) << r << "," << c;
    }
  }
}

TEST(SmoothTest, MeanTruncatesPerChannel) {
  // Around pixel (5, 5): eight neighbours of 0 and a centre of 8 give 8/9 -> 0;
  // a centre of 9 gives 1; a centre of 255 in every channel with neighbours of
  // 255 in red only gives (255*9)/9 = 255 red and 255/9 = 28 elsewhere.
  struct Case {
    uint32_t centre;
    uint32_t neighbour;
    uint32_t expected;
  };
  const Case cases[] = {
      {rgba(8, 8, 8), rgba(0, 0, 0), rgba(0, 0, 0)},
      {rgba(9, 17, 18), rgba(0, 0, 0), rgba(1, 1, 2)},
      {rgba(255, 255, 255, 0xFF), rgba(255, 0, 0, 0xFF), rgba(255, 28, 28, 0)},
      {rgba(0, 0, 0), rgba(255, 254, 1), rgba(226, 225, 0)},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> src(kFramePixels, c.neighbour);
    src[5 * 160 + 5] = c.centre;
    std::vector<uint32_t> dst(kFramePixels, 0);
    smooth_3x3(src.data(), dst.data(), 160, 120);
    EXPECT_EQ(dst[5 * 160 + 5], c.expected) << std::hex << c.centre << " among " << c.neighbour;
  }
}

// ------------------------------------------------------------- classify_skin

struct ColourCase {
  uint8_t r, g, b;
  uint8_t cb, cr;  // truncated chroma bytes
  uint8_t mask;
};

class ClassifyColourTest : public testing::TestWithParam<ColourCase> {};

TEST_P(ClassifyColourTest, ChromaBytesAndMask) {
  const ColourCase p = GetParam();
  // Alpha never matters.
  for (uint32_t alpha : {0x00u, 0xFFu, 0x5Au}) {
    const uint32_t pixel = rgba(p.r, p.g, p.b, alpha);
    const SkinChroma chroma = skin_chroma(pixel);
    EXPECT_EQ(chroma.cb, p.cb);
    EXPECT_EQ(chroma.cr, p.cr);
    uint8_t mask = 0x42;
    classify_skin(&pixel, &mask, 1);
    EXPECT_EQ(mask, p.mask);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Colours, ClassifyColourTest,
    testing::Values(
        ColourCase{200, 150, 120, 107, 152, 0x00},  // Cb 107.43, Cr 152.08: skin
        ColourCase{60, 40, 30, 120, 137, 0x00},     // Cb 120.65, Cr 137.49: skin
        ColourCase{255, 0, 0, 90, 239, 0xFF},       // Cb inside, Cr 239.945 outside
        ColourCase{0, 0, 0, 128, 128, 0xFF},        // Cb exactly 128.0: just outside
        ColourCase{128, 128, 128, 128, 128, 0xFF},  // the same for mid-grey
        ColourCase{255, 255, 255, 127, 127, 0xFF},  // Cb 127.99999 -> 127 inside, Cr outside
        // Both ends of both ranges are inclusive; values a hair away from an
        // integer must truncate, not round.
        ColourCase{149, 72, 0, 84, 166, 0xFF},     // Cb 84.996
        ColourCase{153, 79, 6, 85, 165, 0x00},     // Cb 85.00099
        ColourCase{224, 135, 165, 127, 164, 0x00},  // Cb 127.998
        ColourCase{143, 105, 118, 128, 143, 0xFF},  // Cb 128.083
        ColourCase{26, 12, 0, 120, 134, 0xFF},      // Cr 134.998
        ColourCase{159, 149, 100, 105, 135, 0x00},  // Cr 135.869
        ColourCase{160, 57, 46, 107, 173, 0x00},    // Cr 173.998
        ColourCase{140, 42, 0, 95, 174, 0xFF},      // Cr 174.004
        // Colours whose Cb byte a fused multiply-add would move by one
        // (26.999992 would become 27.0 and so on).
        ColourCase{242, 224, 0, 26, 151, 0xFF}, ColourCase{27, 244, 0, 52, 50, 0xFF},
        ColourCase{212, 122, 2, 61, 176, 0xFF}));

TEST(ClassifyTest, CountLimitsTheWrittenBytes) {
  const std::vector<uint32_t> image(kFramePixels + kGuard, rgba(200, 150, 120));  // skin everywhere
  struct Case {
    uint16_t count;
    int written;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{5000, 5000}, Case{19200, 19200}, Case{19201, 19200},
                       Case{65535, 19200}}) {
    std::vector<uint8_t> mask = guarded<uint8_t>(0x77);
    classify_skin(image.data(), mask.data(), c.count);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 0x00), c.written) << "count " << c.count;
    EXPECT_TRUE(guard_intact(mask, uint8_t{0x77}));
  }
}

// -------------------------------------------------------------- block_filter

TEST(BlockSizeTest, OnlySizesThatTileTheFrame) {
  std::vector<int> valid;
  for (int a = 0; a <= 255; ++a) {
    if (block_size_valid(static_cast<uint8_t>(a))) valid.push_back(a);
  }
  EXPECT_EQ(valid, (std::vector<int>{1, 2, 4, 5, 8, 10, 20, 40}));
}

// Fills the size x size block at block column bx, block row by with `others`
// bytes of 0xFF at scattered places and 0x00 everywhere else.
void fill_block(std::vector<uint8_t>& mask, int bx, int by, int size, int others) {
  std::vector<int> order(static_cast<size_t>(size * size));
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<uint32_t>(size)));
  for (size_t k = 0; k < order.size(); ++k) {
    const int r = order[k] / size, c = order[k] % size;
    mask[(by * size + r) * 160 + bx * size + c] = static_cast<int>(k) < others ? 0xFF : 0x00;
  }
}

struct BlockCase {
  uint8_t size;
  uint8_t threshold;
  int others;  // bytes of 0xFF in the block under test
  uint8_t expected;
};

class BlockFilterTest : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockFilterTest, BlockBecomesUniformByCount) {
  const BlockCase p = GetParam();
  // The block under test sits in the second block column and third block row;
  // the rest of the mask is all skin and must stay so.
  std::vector<uint8_t> mask(kFramePixels, 0x00);
  fill_block(mask, 1, 2, p.size, p.others);
  block_filter(mask.data(), p.size, p.threshold);
  for (int r = 0; r < 120; ++r) {
    for (int c = 0; c < 160; ++c) {
      const bool inside = c / p.size == 1 && r / p.size == 2;
      ASSERT_EQ(mask[r * 160 + c], inside ? p.expected : 0x00) << r << "," << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, BlockFilterTest,
                         testing::Values(BlockCase{8, 31, 32, 0xFF}, BlockCase{8, 31, 31, 0x00},
                                         BlockCase{8, 0, 1, 0xFF}, BlockCase{8, 0, 0, 0x00},
                                         BlockCase{8, 64, 64, 0x00}, BlockCase{2, 1, 2, 0xFF},
                                         BlockCase{5, 12, 13, 0xFF}, BlockCase{5, 12, 12, 0x00},
                                         // A 40x40 block counts up to 1600; an 8-bit
                                         // count would wrap 300 to 44 and miss.
                                         BlockCase{40, 255, 300, 0xFF}, BlockCase{40, 255, 255, 0x00},
                                         BlockCase{20, 200, 201, 0xFF}, BlockCase{10, 99, 100, 0xFF}));

TEST(BlockFilterTest, OnlyBytesEqualToFFCount) {
  // Bytes that are neither 0x00 nor 0xFF are not counted as "other".
  std::vector<uint8_t> mask(kFramePixels, 0x01);
  fill_block(mask, 0, 0, 4, 3);
  block_filter(mask.data(), 4, 2);
  EXPECT_EQ(mask[0], 0xFF);
  EXPECT_EQ(mask[4], 0x00);  // the neighbouring block held only 0x01
  EXPECT_EQ(mask[19199], 0x00);
}

TEST(BlockFilterTest, SizeOneThresholdZeroLeavesMaskUnchanged) {
  const std::vector<uint8_t> original = random_mask(3, 0.5);
  std::vector<uint8_t> mask = original;
  block_filter(mask.data(), 1, 0);
  EXPECT_EQ(mask, original);
}

TEST(BlockFilterTest, SizesThatDoNotTileLeaveMaskUnchanged) {
  const std::vector<uint8_t> original = random_mask(4, 0.5);
  for (int size : {0, 3, 6, 7, 15, 16, 24, 30, 60, 80, 120, 160, 255}) {
    std::vector<uint8_t> mask = original;
    mask.resize(kFramePixels + kGuard, 0x33);
    block_filter(mask.data(), static_cast<uint8_t>(size), 0);
    mask.resize(kFramePixels);
    EXPECT_EQ(mask, original) << "size " << size;
  }
}

TEST(BlockFilterTest, EveryValidSizeFiltersTheWholeMask) {
  for (int size : {1, 2, 4, 5, 8, 10, 20, 40}) {
    const std::vector<uint8_t> original = random_mask(static_cast<uint32_t>(size), 0.4);
    const int threshold = size * size / 2;
    std::vector<uint8_t> mask = original;
    block_filter(mask.data(), static_cast<uint8_t>(size), static_cast<uint8_t>(std::min(threshold, 255)));
    for (int by = 0; by < 120 / size; ++by) {
      for (int bx = 0; bx < 160 / size; ++bx) {
        int skin = 0;
        for (int r = 0; r < size; ++r) {
          for (int c = 0; c < size; ++c) skin += original[(by * size + r) * 160 + bx * size + c] == 0x00;
        }
        const uint8_t expected = size * size - skin > std::min(threshold, 255) ? 0xFF : 0x00;
        for (int r = 0; r < size; ++r) {
          for (int c = 0; c < size; ++c) {
            ASSERT_EQ(mask[(by * size + r) * 160 + bx * size + c], expected)
                << "size " << size << " block " << bx << "," << by;
          }
        }
      }
    }
  }
}

// ----------------------------------------------------------- make_preview565

TEST(PreviewTest, KeepsTopBitsOfEachChannel) {
  struct Case {
    uint32_t pixel;
    uint16_t preview;
  };
  const Case cases[] = {
      {0xFF0000FFu, 0x001F},  // opaque red
      {0xFF00FF00u, 0x07E0},  // opaque green
      {0xFFFF0000u, 0xF800},  // opaque blue
      {0xFFFFFFFFu, 0xFFFF},  // white
      {0x00FFFFFFu, 0xFFFF},  // white with alpha 0
      {0xFF030000u, 0x0000},  // blue 3 is below one step
      {0xFF83FF10u, 0x87E2},  // R 16, G 255, B 131
      {0x00070307u, 0x0000},  // below one step in every channel
      {0x00080408u, 0x0821},  // exactly one step in every channel
  };
  std::vector<uint32_t> image(kFramePixels, 0);
  for (size_t i = 0; i < std::size(cases); ++i) image[i * 997] = cases[i].pixel;
  std::vector<uint16_t> preview = guarded<uint16_t>(0xBEEF);
  make_preview565(image.data(), preview.data());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(preview[i * 997], cases[i].preview) << std::hex << cases[i].pixel;
  }
  EXPECT_EQ(preview[1], 0x0000);
  EXPECT_EQ(preview[kFramePixels - 1], 0x0000);
  EXPECT_TRUE(guard_intact(preview, uint16_t{0xBEEF}));
}

}  // namespace
