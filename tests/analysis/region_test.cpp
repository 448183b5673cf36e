// Projections, region box, centre and offset on masks built to hit each rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/pixel_stages.h"
#include "analysis/region.h"
#include "frame_helpers.h"

// Found by argument-dependent lookup, so they live beside RegionBox.
static bool operator==(const RegionBox& a, const RegionBox& b) {
  // Field-by-field equality, so EXPECT_EQ can compare the box find_region returns with each case's
  // expected box.
  return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

// Failures print a box as {left, right, top, bottom}, the same order in which the cases below list
// their expected boxes.
static void PrintTo(const RegionBox& box, std::ostream* os) {
  *os << "{" << box.left << ", " << box.right << ", " << box.top << ", " << box.bottom << "}";
}

namespace {

using SkinAt = std::function<bool(int row, int col)>;

// Builds a 160-by-120 row-major mask from a predicate, with pixel (r, c) at index r * 160 + c; the
// remaining bytes of kFramePixels stay zero.
std::vector<uint8_t> mask_where(const SkinAt& skin) {
  std::vector<uint8_t> mask(kFramePixels);
  for (int r = 0; r < 120; ++r) {
    // Skin is stored as 0x00 and everything else as 0xFF, because the projections count only 0x00
    // bytes.
    for (int c = 0; c < 160; ++c) mask[r * 160 + c] = skin(r, c) ? 0x00 : 0xFF;
  }
  return mask;
}

// One parameterised case. cols and rows are the counts passed to find_region; columns [1, cols)
// and rows [1, rows) are scanned, clamped to the frame, as the AllSkin cases show. The two
// thresholds are values a counter must exceed, not just reach. The remaining fields are the
// expected box, centre and offset.
struct RegionCase {
  std::string name;
  SkinAt skin;
  uint8_t cols, rows, row_threshold, col_threshold;
  RegionBox box;
  int32_t center[2];
  int32_t offset[2];
};

class FindRegionTest : public testing::TestWithParam<RegionCase> {};

TEST_P(FindRegionTest, BoxCentreAndOffset) {
  const RegionCase& p = GetParam();
  const std::vector<uint8_t> mask = mask_where(p.skin);
  // Each counter vector carries kGuard extra bytes preset to 0xEE, so the checks at the end prove
  // that find_region writes only the 160 column and 120 row counters.
  std::vector<uint8_t> col_hist(160 + kGuard, 0xEE), row_hist(120 + kGuard, 0xEE);
  const RegionBox box = find_region(mask.data(), col_hist.data(), row_hist.data(), p.cols, p.rows,
                                    p.row_threshold, p.col_threshold);
  EXPECT_EQ(box, p.box);
  // Seeded with -7 so that an output region_center or region_offset failed to write cannot pass as
  // an expected value.
  int32_t center[2] = {-7, -7}, offset[2] = {-7, -7};
  region_center(box, center);
  region_offset(box, offset);
  EXPECT_EQ(center[0], p.center[0]);
  EXPECT_EQ(center[1], p.center[1]);
  EXPECT_EQ(offset[0], p.offset[0]);
  EXPECT_EQ(offset[1], p.offset[1]);
  for (int i = 160; i < 160 + kGuard; ++i) ASSERT_EQ(col_hist[i], 0xEE);
  for (int i = 120; i < 120 + kGuard; ++i) ASSERT_EQ(row_hist[i], 0xEE);
}

// Every pixel is skin; with counts 159 and 119, each inner column then counts 118 and each inner
// row 158.
const auto kAll = [](int, int) { return true; };

// Each instance is named by its name field. An empty box is {0, 0, 0, 0}, with centre (0, 0) and
// offset (-80, -60). A lone qualifying column sets only left: ColumnNeedsMoreThanThreshold yields
// {30, 0, 0, 0}, centre 30 + (0 - 30) / 2 = 15. Counts above the frame behave like 160 and 120,
// and threshold 255 lies above every count, none of which exceeds 159.
INSTANTIATE_TEST_SUITE_P(
    Masks, FindRegionTest,
    testing::Values(
        RegionCase{"NoSkin", [](int, int) { return false; }, 159, 119, 24, 24, {0, 0, 0, 0}, {0, 0}, {-80, -60}},
        RegionCase{"OnlyOuterRing",
                   [](int r, int c) { return r == 0 || r == 119 || c == 0 || c == 159; },
                   159, 119, 0, 0, {0, 0, 0, 0}, {0, 0}, {-80, -60}},
        RegionCase{"AllSkin", kAll, 159, 119, 24, 24, {1, 158, 1, 118}, {79, 59}, {-1, -1}},
        RegionCase{"AllSkinFullCounts", kAll, 160, 120, 24, 24, {1, 159, 1, 119}, {80, 60}, {0, 0}},
        RegionCase{"CountsBeyondFrameClamp", kAll, 255, 255, 24, 24, {1, 159, 1, 119}, {80, 60}, {0, 0}},
        RegionCase{"ThresholdMaxNeverQualifies", kAll, 160, 120, 255, 255, {0, 0, 0, 0}, {0, 0}, {-80, -60}},
        // Column 30 holds 25 skin pixels in rows 1..25 and column 31 holds 24:
        // only column 30 qualifies; no row holds more than two.
        RegionCase{"ColumnNeedsMoreThanThreshold",
                   [](int r, int c) { return (c == 30 && r >= 1 && r <= 25) || (c == 31 && r >= 1 && r <= 24); },
                   159, 119, 24, 24, {30, 0, 0, 0}, {15, 0}, {-65, -60}},
        // Row 0 and column 0 hold skin the scan never counts.
        RegionCase{"SingleColumnSeven",
                   [](int r, int c) { return c == 7 || r == 0 || c == 0; },
                   159, 119, 24, 24, {7, 0, 0, 0}, {4, 0}, {-76, -60}},
        RegionCase{"GapBetweenColumns",
                   [](int r, int c) { return r >= 30 && r < 90 && ((c >= 10 && c <= 20) || c == 50); },
                   159, 119, 11, 24, {10, 50, 30, 89}, {30, 59}, {-50, -1}},
        // 30 columns by 20 rows: each column counts 20, each row 30. With both
        // thresholds 25 only the rows qualify, so swapped thresholds show.
        RegionCase{"RowAndColumnThresholdsAreDistinct",
                   [](int r, int c) { return r >= 10 && r < 30 && c >= 10 && c < 40; },
                   159, 119, 25, 19, {10, 39, 10, 29}, {24, 19}, {-56, -41}},
        RegionCase{"OnlyRowsQualify",
                   [](int r, int c) { return r >= 10 && r < 30 && c >= 10 && c < 40; },
                   159, 119, 25, 25, {0, 0, 10, 29}, {0, 19}, {-80, -41}},
        RegionCase{"OnlyColumnsQualify",
                   [](int r, int c) { return r >= 10 && r < 30 && c >= 10 && c < 40; },
                   159, 119, 30, 19, {10, 39, 0, 0}, {24, 0}, {-56, -60}},
        // Fewer than two rows or columns counts nothing.
        RegionCase{"OneRowCounted", kAll, 159, 1, 0, 0, {0, 0, 0, 0}, {0, 0}, {-80, -60}},
        RegionCase{"OneColumnCounted", kAll, 1, 119, 0, 0, {0, 0, 0, 0}, {0, 0}, {-80, -60}},
        RegionCase{"SmallCounts", kAll, 3, 4, 0, 0, {1, 2, 1, 3}, {1, 2}, {-79, -58}}),
    [](const testing::TestParamInfo<RegionCase>& param_info) { return param_info.param.name; });

// The ring lies in row 0, row 119, column 0 and column 159, none of which a 159-by-119 count
// scans. Only the band c = r + 20 over rows 1..118, i.e. columns 21..138, adds one to each counter
// it crosses.
TEST(ProjectMaskTest, CountsInnerPixelsOnly) {
  // Skin in a diagonal band plus the whole outer ring; bytes other than 0x00
  // (here 0x01) are not skin.
  std::vector<uint8_t> mask =
      mask_where([](int r, int c) { return r == 0 || r == 119 || c == 0 || c == 159 || c - r == 20; });
  // Making this band pixel 0x01 removes the only count for column 70 and row 50, which the
  // expectations below set to 0.
  mask[50 * 160 + 70] = 0x01;  // on the band: row 50, column 70
  // There are no guard bytes here, but the 0xEE fill means each of the 160 and 120 counters must
  // be written, including the zero ones at the edges.
  std::vector<uint8_t> col_hist(160, 0xEE), row_hist(120, 0xEE);
  project_mask(mask.data(), col_hist.data(), row_hist.data(), 159, 119);
  for (int c = 0; c < 160; ++c) {
    const int expected = (c >= 21 && c <= 138 && c != 70) ? 1 : 0;
    ASSERT_EQ(col_hist[c], expected) << "column " << c;
  }
  for (int r = 0; r < 120; ++r) {
    const int expected = (r >= 1 && r <= 118 && r != 50) ? 1 : 0;
    ASSERT_EQ(row_hist[r], expected) << "row " << r;
  }
}

// With counts 160 and 120 on an all-skin mask, every column from 1 counts rows 1..119 (119) and
// every row from 1 counts columns 1..159 (159); column 0 and row 0 are still never counted.
TEST(ProjectMaskTest, FullCountsReachTheEightBitMaximaWithoutWrapping) {
  const std::vector<uint8_t> mask(kFramePixels, 0x00);
  std::vector<uint8_t> col_hist(160), row_hist(120);
  project_mask(mask.data(), col_hist.data(), row_hist.data(), 160, 120);
  EXPECT_EQ(col_hist[0], 0);
  EXPECT_EQ(col_hist[1], 119);
  EXPECT_EQ(col_hist[159], 119);
  EXPECT_EQ(row_hist[0], 0);
  EXPECT_EQ(row_hist[1], 159);
  EXPECT_EQ(row_hist[119], 159);
}

// A count below two in either direction must still zero all 280 counters, even though every pixel
// is skin.
TEST(ProjectMaskTest, ClearsBothHistogramsWhateverTheCounts) {
  const std::vector<uint8_t> mask(kFramePixels, 0x00);
  struct Counts {
    uint8_t cols, rows;
  };
  for (const Counts n : {Counts{0, 0}, Counts{159, 1}, Counts{1, 119}, Counts{0, 119}}) {
    std::vector<uint8_t> col_hist(160, 0xEE), row_hist(120, 0xEE);
    project_mask(mask.data(), col_hist.data(), row_hist.data(), n.cols, n.rows);
    EXPECT_EQ(col_hist, std::vector<uint8_t>(160, 0)) << int{n.cols} << "x" << int{n.rows};
    EXPECT_EQ(row_hist, std::vector<uint8_t>(120, 0)) << int{n.cols} << "x" << int{n.rows};
  }
}

// The centre on each axis is start + (end - start) / 2, with division truncating toward zero. A
// box whose end lies below its start therefore rounds toward the start: {158, 0, 118, 0} lands on
// (79, 59), the same as {1, 158, 1, 118}.
TEST(RegionCenterTest, TruncatesTowardZero) {
  struct Case {
    RegionBox box;
    int32_t x, y;
  };
  const Case cases[] = {
      {{7, 0, 0, 0}, 4, 0},        // 7 + (0 - 7) / 2 = 7 - 3
      {{10, 13, 5, 8}, 11, 6},     // 10 + 3 / 2
      {{0, 0, 9, 0}, 0, 5},        // 9 + (-9) / 2 = 9 - 4
      {{1, 158, 1, 118}, 79, 59},
      {{158, 0, 118, 0}, 79, 59},
  };
  for (const Case& c : cases) {
    int32_t center[2];
    region_center(c.box, center);
    EXPECT_EQ(center[0], c.x);
    EXPECT_EQ(center[1], c.y);
    int32_t offset[2];
    region_offset(c.box, offset);
    // For every case the offset is the centre minus (80, 60), half the frame's width and height.
    EXPECT_EQ(offset[0], c.x - 80);
    EXPECT_EQ(offset[1], c.y - 60);
  }
}

}  // namespace
