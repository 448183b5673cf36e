// The capture loop's skin work on one frame in a single pass: classification
// and projection fused, so that every pixel is read once and the counters
// never go through memory per pixel.
//
// classify_and_project(image, mask, col_hist, row_hist, table) writes exactly
// what classify_skin(image, mask, kFramePixels) followed by
// project_mask(mask, col_hist, row_hist, 159, 119) write: all 19200 mask
// bytes, all 160 column and 120 row counters, rows 1..118 and columns 1..158
// counted. bound_region (region.h) then gives the box find_region would.
//
// The pass runs the fastest form of the classifier the machine has: vectors
// on x86-64, else the lookup table when one is given (it must have been
// filled by build_skin_table), else the per-pixel arithmetic. table may be
// null. Any thread may call it on buffers it owns; it never allocates, never
// blocks and calls no platform service.
#pragma once

#include <cstdint>

#include "analysis/skin_table.h"

void classify_and_project(const uint32_t* image, uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist,
                          const SkinTable* table);

// True when classify_and_project reads a table on this machine, so that a
// caller fills one only where it pays.
bool skin_table_used();
