#include "analysis/region.h"

#include <cstring>

#include "analysis/pixel_stages.h"

namespace {

inline uint8_t clamp_count(uint8_t count, int limit) {
  return count > limit ? static_cast<uint8_t>(limit) : count;
}

// 0x01 in each byte lane of the word that is 0x00, else 0x00. Exact for every
// byte value: adding 0x7F to the low seven bits of a lane sets its top bit
// unless they are all zero, and no lane carries into the next.
inline uint32_t zero_lanes(uint32_t word) {
  const uint32_t low_bits_set = (word & 0x7F7F7F7Fu) + 0x7F7F7F7Fu;
  return (~(low_bits_set | word) & 0x80808080u) >> 7;
}

inline uint32_t byte_sum(uint32_t word) { return (word * 0x01010101u) >> 24; }

// Lanes of the four bytes from column 4k on that lie in 1..end-1, where a
// lane is the byte at that offset in memory.
uint32_t counted_lanes(int k, int end) {
  uint32_t keep = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = 4 * k + i;
    if (c >= 1 && c < end) {
      uint8_t lane[4] = {0, 0, 0, 0};
      lane[i] = 0xFF;
      uint32_t bits = 0;
      std::memcpy(&bits, lane, 4);
      keep |= bits;
    }
  }
  return keep;
}

// The first index in 1..end-1 above the threshold becomes `first`, the last
// one after it `last` (0 when there is none). Scanning in from both ends stops
// at the region's edges instead of walking every counter.
void bound(const uint8_t* hist, uint8_t end, uint8_t threshold, int32_t& first, int32_t& last) {
  first = 0;
  last = 0;
  int i = 1;
  while (i < end && hist[i] <= threshold) ++i;
  if (i >= end) return;
  first = i;
  int j = end - 1;
  while (j > i && hist[j] <= threshold) --j;
  if (j > i) last = j;
}

}  // namespace

void project_mask(const uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist, uint8_t cols, uint8_t rows) {
  const uint8_t col_end = clamp_count(cols, kFrameCols);
  const uint8_t row_end = clamp_count(rows, kFrameRows);
  // Four 8-bit counters per word. A column counts at most 119 pixels and a
  // row lane at most 40, so no lane ever carries into the next.
  uint32_t col_words[kFrameCols / 4] = {};
  uint32_t keep[kFrameCols / 4];
  const int words = (col_end + 3) / 4;
  for (int k = 0; k < words; ++k) keep[k] = counted_lanes(k, col_end);
  for (int r = 0; r < kFrameRows; ++r) row_hist[r] = 0;
  for (int r = 1; r < row_end; ++r) {
    const uint8_t* row = mask + r * kFrameCols;
    uint32_t row_words = 0;
    for (int k = 0; k < words; ++k) {
      uint32_t word;
      std::memcpy(&word, row + 4 * k, 4);
      const uint32_t skin = zero_lanes(word) & keep[k];
      col_words[k] += skin;
      row_words += skin;
    }
    row_hist[r] = static_cast<uint8_t>(byte_sum(row_words));
  }
  std::memcpy(col_hist, col_words, kFrameCols);
}

RegionBox bound_region(const uint8_t* col_hist, const uint8_t* row_hist, uint8_t cols, uint8_t rows,
                       uint8_t row_threshold, uint8_t col_threshold) {
  RegionBox box{};
  bound(col_hist, clamp_count(cols, kFrameCols), col_threshold, box.left, box.right);
  bound(row_hist, clamp_count(rows, kFrameRows), row_threshold, box.top, box.bottom);
  return box;
}

RegionBox find_region(const uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist, uint8_t cols, uint8_t rows,
                      uint8_t row_threshold, uint8_t col_threshold) {
  project_mask(mask, col_hist, row_hist, cols, rows);
  return bound_region(col_hist, row_hist, cols, rows, row_threshold, col_threshold);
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
