#include "analysis/region.h"

#include "analysis/pixel_stages.h"

namespace {

inline uint8_t clamp_count(uint8_t count, int limit) {
  return count > limit ? static_cast<uint8_t>(limit) : count;
}

// First index above the threshold becomes `first`; every later one becomes
// `last`, which therefore ends as the last qualifying index after `first`.
void bound(const uint8_t* hist, uint8_t end, uint8_t threshold, int32_t& first, int32_t& last) {
  first = 0;
  last = 0;
  for (uint8_t i = 1; i < end; ++i) {
    if (hist[i] <= threshold) continue;
    if (first == 0) {
      first = i;
    } else {
      last = i;
    }
  }
}

}  // namespace

void project_mask(const uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist, uint8_t cols, uint8_t rows) {
  for (int c = 0; c < kFrameCols; ++c) col_hist[c] = 0;
  for (int r = 0; r < kFrameRows; ++r) row_hist[r] = 0;
  const uint8_t col_end = clamp_count(cols, kFrameCols);
  const uint8_t row_end = clamp_count(rows, kFrameRows);
  if (row_end < 2 || col_end < 2) return;
  // A column counts at most 119 pixels and a row at most 159, so the 8-bit
  // counters never wrap. Adding the comparison's 0 or 1 instead of branching
  // keeps the loop free of unpredictable jumps on noisy masks.
  for (int r = 1; r < row_end; ++r) {
    const uint8_t* row = mask + r * kFrameCols;
    uint8_t row_count = 0;
    for (int c = 1; c < col_end; ++c) {
      const uint8_t skin = row[c] == 0x00 ? 1 : 0;
      col_hist[c] = static_cast<uint8_t>(col_hist[c] + skin);
      row_count = static_cast<uint8_t>(row_count + skin);
    }
    row_hist[r] = row_count;
  }
}

RegionBox find_region(const uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist, uint8_t cols, uint8_t rows,
                      uint8_t row_threshold, uint8_t col_threshold) {
  project_mask(mask, col_hist, row_hist, cols, rows);
  RegionBox box{};
  bound(col_hist, clamp_count(cols, kFrameCols), col_threshold, box.left, box.right);
  bound(row_hist, clamp_count(rows, kFrameRows), row_threshold, box.top, box.bottom);
  return box;
}

void region_center(const RegionBox& box, int32_t out[2]) {
  // 64-bit intermediates give the same results as 32-bit arithmetic for every
  // box a mask can produce, and stay defined for any box a client builds.
  out[0] = static_cast<int32_t>(int64_t{box.left} + (int64_t{box.right} - box.left) / 2);
  out[1] = static_cast<int32_t>(int64_t{box.top} + (int64_t{box.bottom} - box.top) / 2);
}

void region_offset(const RegionBox& box, int32_t out[2]) {
  int32_t center[2];
  region_center(box, center);
  out[0] = static_cast<int32_t>(int64_t{center[0]} - kFrameCols / 2);
  out[1] = static_cast<int32_t>(int64_t{center[1]} - kFrameRows / 2);
}
