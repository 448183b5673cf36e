// The straightforward forms of skin classification, projection and region
// finding: one pixel, one mask byte and one counter at a time, exactly as the
// stages are defined. The plugin runs the fast forms (pixel_stages.h,
// region.h, skin_pass.h); these stay as the definition that the fast forms are
// tested against, bit for bit, and as the baseline their speed is measured
// against.
//
// Same contracts as classify_skin, project_mask and find_region: counts beyond
// the frame are clamped to it. Any thread may call them on buffers it owns;
// they never allocate, never block and call no platform service.
#pragma once

#include <cstdint>

#include "analysis/region.h"

void classify_skin_reference(const uint32_t* image, uint8_t* mask, uint16_t count);

void project_mask_reference(const uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist, uint8_t cols,
                            uint8_t rows);

RegionBox find_region_reference(const uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist, uint8_t cols,
                                uint8_t rows, uint8_t row_threshold, uint8_t col_threshold);
