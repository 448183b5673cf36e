#include "tests/support/reference.h"

#include "analysis/chroma.h"
#include "analysis/pixel_stages.h"

namespace {

inline uint8_t clamp_count(uint8_t count, int limit) {
  return count > limit ? static_cast<uint8_t>(limit) : count;
}

// The first index above the threshold becomes `first`; every later one
// becomes `last`, which therefore ends as the last qualifying index after
// `first`.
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

void classify_skin_reference(const uint32_t* image, uint8_t* mask, uint16_t count) {
  const uint16_t end = count > kFramePixels ? static_cast<uint16_t>(kFramePixels) : count;
  for (uint16_t i = 0; i < end; ++i) {
    // Cr only matters when Cb is in range; computing both keeps the loop
    // free of branches and gives the same bytes.
    const uint32_t r = chroma::red(image[i]), g = chroma::green(image[i]), b = chroma::blue(image[i]);
    const bool cb_in = chroma::cb_in_range(chroma::cb_byte(r, g, b));
    const bool cr_in = chroma::cr_in_range(chroma::cr_byte(r, g, b));
    mask[i] = cb_in && cr_in ? chroma::kSkin : chroma::kOther;
  }
}

void project_mask_reference(const uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist, uint8_t cols,
                            uint8_t rows) {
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
      const uint8_t skin = row[c] == chroma::kSkin ? 1 : 0;
      col_hist[c] = static_cast<uint8_t>(col_hist[c] + skin);
      row_count = static_cast<uint8_t>(row_count + skin);
    }
    row_hist[r] = row_count;
  }
}

RegionBox find_region_reference(const uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist, uint8_t cols,
                                uint8_t rows, uint8_t row_threshold, uint8_t col_threshold) {
  project_mask_reference(mask, col_hist, row_hist, cols, rows);
  RegionBox box{};
  bound(col_hist, clamp_count(cols, kFrameCols), col_threshold, box.left, box.right);
  bound(row_hist, clamp_count(rows, kFrameRows), row_threshold, box.top, box.bottom);
  return box;
}
