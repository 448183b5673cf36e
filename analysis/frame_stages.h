// The analysis of one decoded camera frame, stage by stage, in the one order
// the capture loop, tizo-sim analyze and the frame fuzz target all follow:
//
//   smoothed    3x3 smoothing of the decoder's output into the image, when the
//               decoder wrote to a buffer of its own (decoded != image);
//   classified  the fused skin pass: the mask and both projections;
//   filtered    the block filter on the mask, when it is on (the mask is then
//               projected again by find_region);
//   boxed       the region box, stored in *box before after_stage runs, so
//               that a reader sees it as soon as the stage is done;
//   previewed   the 16-bit preview of the image, when preview565 is not null.
//
// after_stage(FrameStage) runs after each stage that ran: the capture loop
// gives the other threads the CPU there; the fuzz target checks the stage's
// results. Buffers are the work buffer's (tracker/skin_tracker.h): 160x120
// pixels at a stride of 160, the decoder's output included. Nothing here
// allocates, blocks or calls the platform.
#pragma once

#include <cstdint>

#include "analysis/pixel_stages.h"
#include "analysis/region.h"
#include "analysis/skin_pass.h"

enum class FrameStage : uint8_t { smoothed, classified, filtered, boxed, previewed };

struct FrameBuffers {
  const uint32_t* decoded;  // the decoder's output; the image itself when it decodes in place
  uint32_t* image;
  uint8_t* mask;
  uint8_t* col_hist;
  uint8_t* row_hist;
  uint16_t* preview565;  // null: no preview
  RegionBox* box;
};

struct FrameSettings {
  bool block_filter;
  uint8_t block_size;  // read only with the block filter on; a valid size
  uint8_t block_threshold;
  uint8_t row_threshold;
  uint8_t col_threshold;
};

// table: the filled skin table where skin_table_used(), else null.
template <class AfterStage>
void analyze_decoded_frame(const FrameBuffers& b, const FrameSettings& s, const SkinTable* table,
                           AfterStage&& after_stage) {
  if (b.decoded != b.image) {
    smooth_3x3(b.decoded, b.image, kFrameCols, kFrameRows);
    after_stage(FrameStage::smoothed);
  }
  // Classification counts the projections as it goes. The block filter
  // changes the mask, so with it on the mask is projected again.
  classify_and_project(b.image, b.mask, b.col_hist, b.row_hist, table);
  after_stage(FrameStage::classified);
  if (s.block_filter) {
    block_filter(b.mask, s.block_size, s.block_threshold);
    after_stage(FrameStage::filtered);
    *b.box = find_region(b.mask, b.col_hist, b.row_hist, kFrameCols - 1, kFrameRows - 1, s.row_threshold,
                         s.col_threshold);
  } else {
    *b.box = bound_region(b.col_hist, b.row_hist, kFrameCols - 1, kFrameRows - 1, s.row_threshold,
                          s.col_threshold);
  }
  after_stage(FrameStage::boxed);
  if (b.preview565 != nullptr) {
    make_preview565(b.image, b.preview565);
    after_stage(FrameStage::previewed);
  }
}
