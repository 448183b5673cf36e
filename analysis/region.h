// The skin region of a mask: column and row projections, the box around the
// region, its centre and the centre's offset from the middle of the frame.
//
// The mask is kFrameCols x kFrameRows bytes (0x00 = skin), row stride
// kFrameCols. col_hist holds kFrameCols counters and row_hist kFrameRows; both
// belong to the caller. The tracker passes the counts 159 and 119, so the
// outermost ring of the frame never counts. Counts beyond the frame are clamped
// to it. Any thread may call these functions on buffers it owns; they never
// allocate, never block and call no platform service.
#pragma once

#include <cstdint>

// In pixels. left and top are the first qualifying column and row; right and
// bottom the last qualifying ones after those, or 0 when none follows. All four
// are 0 when nothing qualifies.
struct RegionBox {
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t bottom;
};

// Clears all of col_hist and row_hist, then counts the skin bytes of rows
// 1..rows-1 and columns 1..cols-1 into them (nothing when rows or cols is
// below 2).
void project_mask(const uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist, uint8_t cols, uint8_t rows);

// Bounds the region by the first and the last of columns 1..cols-1 whose
// count exceeds col_threshold and the first and the last of rows 1..rows-1
// whose count exceeds row_threshold. Reads the counters only.
RegionBox bound_region(const uint8_t* col_hist, const uint8_t* row_hist, uint8_t cols, uint8_t rows,
                       uint8_t row_threshold, uint8_t col_threshold);

// Projects the mask, then bounds the region as bound_region does.
RegionBox find_region(const uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist, uint8_t cols, uint8_t rows,
                      uint8_t row_threshold, uint8_t col_threshold);

// out[0] = left + (right - left) / 2 and out[1] = top + (bottom - top) / 2,
// dividing toward zero.
void region_center(const RegionBox& box, int32_t out[2]);

// The centre relative to the middle of the frame: out[0] = x - 80 (positive to
// the right), out[1] = y - 60 (positive downward).
void region_offset(const RegionBox& box, int32_t out[2]);
