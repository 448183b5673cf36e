// Fuzz target: arbitrary bytes as one camera frame, down the path the plugin
// takes with every frame. The console's Motion-JPEG decoder (sceJpegDecodeMJpeg
// on the simulated console, created for 160x128 as the tracker creates it)
// writes into a tracker's work buffer, then the analysis stages and the region
// finder run on the tracker's own buffers in the capture loop's order.
//
// Input: five setting bytes, then the frame exactly as the camera delivers it.
//   byte 0   bit 0: the decoder writes to its own buffer and the frame is
//            smoothed into the image (bind_buffers with direct_decode 0);
//            bit 1: block filter on; bit 2: no 16-bit preview
//   byte 1   block size, byte 2 block threshold (through enable_block_filter)
//   byte 3   row threshold, byte 4 column threshold
// A frame longer than the camera's read limit (0x8800 bytes) can never reach
// the decoder and is skipped.
//
// The frame and both work buffers are allocations of their exact size, so the
// sanitizers see any access past them. Beyond that, every input must keep:
//   - the decoder writes only inside the image it reports, with alpha 0, and
//     nothing at all for a frame it refuses as too large or without SOI;
//   - an unusable block size is refused and leaves the filter off;
//   - every mask byte is 0x00 or 0xFF, and a filtered mask is uniform per block;
//   - the projections count only the inner ring's pixels and leave the unused
//     bytes between them untouched;
//   - the box holds columns 0..158 and rows 0..118 with right after left (or
//     0), so the overlay's cross stays inside the 160x120 corner.
#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis/pixel_stages.h"
#include "analysis/region.h"
#include "platform/errors.h"
#include "platform/jpeg.h"
#include "sim/console.h"
#include "sim/devices/mjpeg_decoder.h"
#include "tests/fuzz/fuzz_check.h"
#include "tracker/skin_tracker.h"

namespace {

constexpr size_t kSettingsBytes = 5;
constexpr int32_t kDecodeCols = 160;
constexpr int32_t kDecodeRows = 128;
// Alpha 0xA5 marks a pixel no decoder wrote: decoded pixels have alpha 0.
constexpr uint8_t kCanaryByte = 0xA5;
constexpr uint32_t kCanaryPixel = 0xA5A5A5A5u;

sim::Config quiet_config() {
  sim::Config config;
  config.trace = false;  // millions of calls; nobody reads the trace
  return config;
}

// Made once and never destroyed: the decoder keeps its state between inputs
// as it does between frames.
struct Rig {
  sim::Console console{quiet_config()};
  std::vector<uint8_t> direct_work = std::vector<uint8_t>(kWorkBufferSizeDirect);
  std::vector<uint8_t> separate_work = std::vector<uint8_t>(kWorkBufferSizeSeparate);
  SkinTracker* tracker = nullptr;

  Rig() {
    fuzz_require(sceJpegInitMJpeg() == 0, "the decoder initialises");
    fuzz_require(sceJpegCreateMJpeg(kDecodeCols, kDecodeRows) == 0, "the decoder is created for 160x128");
    tracker = new SkinTracker();
  }
};

Rig& rig() {
  static Rig* const made = new Rig();
  return *made;
}

FUZZ_NO_COVERAGE void check_decoder_writes(int32_t result, const uint32_t* pixels) {
  int32_t width = 0;
  int32_t height = 0;
  if (result >= 0) {
    width = result >> 16;
    height = result & 0xFFFF;
    fuzz_require(width >= 1 && width <= kDecodeCols && height >= 1 && height <= kDecodeRows,
                 "a decoded image fits the decoder's 160x128");
  }
  const bool refused = result == psp_error::kJpegTooLarge || result == psp_error::kJpegNoSoi;
  for (int32_t r = 0; r < kDecodeRows; ++r) {
    for (int32_t c = 0; c < kDecodeCols; ++c) {
      const uint32_t px = pixels[r * kDecodeCols + c];
      if (result >= 0 && r < height && c < width) {
        fuzz_require((px >> 24) == 0, "decoded pixels have alpha 0");
      } else if (result >= 0 || refused) {
        fuzz_require(px == kCanaryPixel, "the decoder writes nothing outside the image it reports");
      } else {
        fuzz_require(px == kCanaryPixel || (px >> 24) == 0, "a corrupt frame leaves only alpha-0 pixels");
      }
    }
  }
}

FUZZ_NO_COVERAGE void check_mask(const SkinTracker& t) {
  for (int32_t i = 0; i < kFramePixels; ++i) {
    fuzz_require(t.mask[i] == 0x00 || t.mask[i] == 0xFF, "mask bytes are 0x00 or 0xFF");
  }
  if (t.block_filter_on != 1) {
    return;
  }
  const int32_t n = t.block_size;
  for (int32_t r = 0; r < kFrameRows; ++r) {
    for (int32_t c = 0; c < kFrameCols; ++c) {
      const uint8_t corner = t.mask[(r / n * n) * kFrameCols + c / n * n];
      fuzz_require(t.mask[r * kFrameCols + c] == corner, "a filtered mask is uniform in every block");
    }
  }
}

FUZZ_NO_COVERAGE void check_projections(const SkinTracker& t, const uint8_t* work) {
  fuzz_require(t.col_hist[0] == 0 && t.col_hist[kFrameCols - 1] == 0, "the outer columns never count");
  fuzz_require(t.row_hist[0] == 0 && t.row_hist[kFrameRows - 1] == 0, "the outer rows never count");
  for (int32_t c = 0; c < kFrameCols; ++c) {
    fuzz_require(t.col_hist[c] <= kFrameRows - 2, "a column counts at most its 118 inner pixels");
  }
  for (int32_t r = 0; r < kFrameRows; ++r) {
    fuzz_require(t.row_hist[r] <= kFrameCols - 2, "a row counts at most its 158 inner pixels");
  }
  for (uint32_t i = kFrameCols; i < kWorkRowHistOffset; ++i) {
    fuzz_require(work[i] == kCanaryByte, "nothing writes between the column and row counters");
  }
  for (uint32_t i = kWorkRowHistOffset + kFrameRows; i < kWorkPreviewOffset; ++i) {
    fuzz_require(work[i] == kCanaryByte, "nothing writes between the row counters and the preview");
  }
}

FUZZ_NO_COVERAGE void check_box(const RegionBox& box) {
  fuzz_require(box.left >= 0 && box.left <= kFrameCols - 2, "left is a column 0..158");
  fuzz_require(box.right >= 0 && box.right <= kFrameCols - 2, "right is a column 0..158");
  fuzz_require(box.top >= 0 && box.top <= kFrameRows - 2, "top is a row 0..118");
  fuzz_require(box.bottom >= 0 && box.bottom <= kFrameRows - 2, "bottom is a row 0..118");
  fuzz_require(box.right == 0 || box.right > box.left, "right is 0 or after left");
  fuzz_require(box.bottom == 0 || box.bottom > box.top, "bottom is 0 or after top");
  int32_t center[2];
  region_center(box, center);
  fuzz_require(center[0] >= 0 && center[0] < kFrameCols && center[1] >= 0 && center[1] < kFrameRows,
               "the cross's centre lies in the corner");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingsBytes || size - kSettingsBytes > kMjpegFrameSize) {
    return 0;
  }
  Rig& r = rig();
  // Time moves on between frames, as it does on the console.
  r.console.run_for(1);
  SkinTracker& t = *r.tracker;

  const bool separate = (data[0] & 1) != 0;
  const bool block_filter_asked = (data[0] & 2) != 0;
  const bool preview = (data[0] & 4) == 0;
  std::vector<uint8_t>& work = separate ? r.separate_work : r.direct_work;
  std::memset(work.data(), kCanaryByte, work.size());
  t.bind_buffers(work.data(), separate ? 0 : 1, preview ? 1 : 0);
  t.set_thresholds(data[3], data[4]);
  t.block_filter_on = 0;
  if (block_filter_asked) {
    const int32_t result = t.enable_block_filter(data[1], data[2]);
    fuzz_require((result == 0) == block_size_valid(data[1]), "only a tiling block size is accepted");
    fuzz_require(t.block_filter_on == (result == 0 ? 1 : 0), "a refused block size leaves the filter off");
  }

  // The frame sits in memory of its own length, so reading past it is caught.
  std::vector<uint8_t> frame(data + kSettingsBytes, data + size);
  const int32_t decoded = sceJpegDecodeMJpeg(frame.data(), static_cast<uint32_t>(frame.size()), t.decode_buf, 0);
  check_decoder_writes(decoded, t.decode_buf);

  if (t.decode_buf != t.image) {
    smooth_3x3(t.decode_buf, t.image, kFrameCols, kFrameRows);
  }
  classify_skin(t.image, t.mask, kFramePixels);
  if (t.block_filter_on == 1) {
    block_filter(t.mask, t.block_size, t.block_threshold);
  } else if (block_filter_asked) {
    // The stage itself must also shrug off the size the tracker refused.
    std::vector<uint8_t> before(t.mask, t.mask + kFramePixels);
    block_filter(t.mask, data[1], data[2]);
    fuzz_require(std::memcmp(before.data(), t.mask, kFramePixels) == 0,
                 "a block size that does not tile the frame leaves the mask alone");
  }
  check_mask(t);
  t.box = find_region(t.mask, t.col_hist, t.row_hist, kFrameCols - 1, kFrameRows - 1, t.row_threshold,
                      t.col_threshold);
  check_projections(t, work.data());
  check_box(t.box);
  if (t.make_preview == 1) {
    make_preview565(t.image, t.preview565);
  }
  return 0;
}
