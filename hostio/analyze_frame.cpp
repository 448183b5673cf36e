#include "hostio/analyze_frame.h"

#include <algorithm>

namespace tizo::io {

void analyze_frame(const uint32_t* frame, const AnalysisSettings& settings, FrameAnalysis& out) {
  if (settings.smooth) {
    smooth_3x3(frame, out.image.data(), kFrameCols, kFrameRows);
  } else {
    std::copy_n(frame, kFramePixels, out.image.begin());
  }
  classify_skin(out.image.data(), out.mask.data(), kFramePixels);
  if (settings.block_filter) block_filter(out.mask.data(), settings.block_size, settings.block_threshold);
  out.box = find_region(out.mask.data(), out.col_hist.data(), out.row_hist.data(), kFrameCols - 1,
                        kFrameRows - 1, settings.row_threshold, settings.col_threshold);
  region_center(out.box, out.center);
  region_offset(out.box, out.offset);
  make_preview565(out.image.data(), out.preview.data());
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
