#include "hostio/analyze_frame.h"

#include <algorithm>

#include "analysis/frame_stages.h"
#include "analysis/skin_table.h"

namespace tizo::io {

namespace {

// What the capture loop passes to the skin pass on this machine: a filled
// table where the pass reads one, built once.
const SkinTable* pass_table() {
  static const SkinTable* const table = [] {
    if (!skin_table_used()) return static_cast<SkinTable*>(nullptr);
    auto* filled = new SkinTable;
    build_skin_table(*filled);
    return filled;
  }();
  return table;
}

}  // namespace

void analyze_frame(const uint32_t* frame, const AnalysisSettings& settings, FrameAnalysis& out) {
  // Without smoothing the frame is analysed in place, as when the decoder
  // writes into the tracker's image.
  if (!settings.smooth) std::copy_n(frame, kFramePixels, out.image.begin());
  const FrameBuffers buffers = {settings.smooth ? frame : out.image.data(),
                                out.image.data(),
                                out.mask.data(),
                                out.col_hist.data(),
                                out.row_hist.data(),
                                out.preview.data(),
                                &out.box};
  const FrameSettings stages = {settings.block_filter, settings.block_size, settings.block_threshold,
                                settings.row_threshold, settings.col_threshold};
  analyze_decoded_frame(buffers, stages, pass_table(), [](FrameStage) {});
  region_center(out.box, out.center);
  region_offset(out.box, out.offset);
  out.skin_pixels = static_cast<uint32_t>(std::count(out.mask.begin(), out.mask.end(), uint8_t{0x00}));
}

std::vector<uint8_t> preview_to_rgb888(const std::array<uint16_t, kFramePixels>& preview) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kFramePixels) * 3);
  for (size_t i = 0; i < preview.size(); ++i) {
    const uint32_t p = preview[i];
    const uint32_t r5 = p & 0x1F, g6 = (p >> 5) & 0x3F, b5 = p >> 11;
    rgb[i * 3 + 0] = static_cast<uint8_t>(r5 << 3 | r5 >> 2);
    rgb[i * 3 + 1] = static_cast<uint8_t>(g6 << 2 | g6 >> 4);
    rgb[i * 3 + 2] = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
  }
  return rgb;
}

}  // namespace tizo::io
