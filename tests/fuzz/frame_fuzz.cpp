// Fuzz target: arbitrary bytes as one camera frame, down the path the plugin
// takes with every frame. The console's Motion-JPEG decoder (sceJpegDecodeMJpeg
// on the simulated console, created for 160x128 as the tracker creates it)
// writes into a tracker's work buffer, then the analysis runs on the tracker's
// own buffers as the capture loop runs it: smoothing when the decoder has its
// own buffer, the fused skin pass (with the tracker's table where the machine
// uses one), the block filter and find_region when the filter is on, else
// bound_region on the pass's counters, then the 16-bit preview.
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
//   - the skin pass writes exactly the mask and counters of the per-pixel
//     definition (reference.h), and so does every other form of it this
//     machine can run: the console's lookup table and each vector form;
//   - the box is the one the per-pixel region finder gives for the final mask;
//   - every mask byte is 0x00 or 0xFF, and a filtered mask is uniform per block;
//   - the projections count only the inner ring's pixels and leave the unused
//     bytes between them untouched;
//   - the box holds columns 0..158 and rows 0..118 with right after left (or
//     0), so the overlay's cross stays inside the 160x120 corner.
#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis/frame_stages.h"
#include "analysis/pixel_stages.h"
#include "tests/support/reference.h"
#include "analysis/region.h"
#include "analysis/skin_forms.h"
#include "analysis/skin_pass.h"
#include "analysis/skin_table.h"
#include "platform/errors.h"
#include "platform/jpeg.h"
#include "sim/model/kernel/console.h"
#include "sim/model/devices/mjpeg_decoder.h"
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
// as it does between frames, and the tracker's table is filled once, as the
// capture thread fills it before its first frame.
struct Rig {
  sim::Console console{quiet_config()};
  std::vector<uint8_t> direct_work = std::vector<uint8_t>(kWorkBufferSizeDirect);
  std::vector<uint8_t> separate_work = std::vector<uint8_t>(kWorkBufferSizeSeparate);
  SkinTracker* tracker = nullptr;
  // What the capture loop passes to the skin pass on this machine.
  const SkinTable* pass_table = nullptr;
  // Every form of the pass besides the one the capture loop runs here.
  std::vector<const SkinForm*> other_forms;
  // Scratch for the definition and the other forms, each of its exact size.
  std::vector<uint8_t> mask = std::vector<uint8_t>(kFramePixels);
  std::vector<uint8_t> col_hist = std::vector<uint8_t>(kFrameCols);
  std::vector<uint8_t> row_hist = std::vector<uint8_t>(kFrameRows);

  Rig() {
    fuzz_require(sceJpegInitMJpeg() == 0, "the decoder initialises");
    fuzz_require(sceJpegCreateMJpeg(kDecodeCols, kDecodeRows) == 0, "the decoder is created for 160x128");
    tracker = new SkinTracker();
    build_skin_table(tracker->skin_table);
    pass_table = skin_table_used() ? &tracker->skin_table : nullptr;
    const SkinForm* pass_form = &fastest_skin_form(pass_table != nullptr);
    const SkinForm* vector_forms[8];
    const uint32_t vectors = vector_skin_forms(vector_forms, 8);
    other_forms.push_back(&kTableSkinForm);
    other_forms.insert(other_forms.end(), vector_forms, vector_forms + (vectors < 8 ? vectors : 8));
    std::erase(other_forms, pass_form);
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

// The pass's mask and counters against the per-pixel definition and against
// every other form of the pass.
FUZZ_NO_COVERAGE void check_skin_forms(Rig& r, const SkinTracker& t) {
  classify_skin_reference(t.image, r.mask.data(), kFramePixels);
  project_mask_reference(r.mask.data(), r.col_hist.data(), r.row_hist.data(), kFrameCols - 1, kFrameRows - 1);
  fuzz_require(std::memcmp(r.mask.data(), t.mask, kFramePixels) == 0, "the skin pass classifies as defined");
  fuzz_require(std::memcmp(r.col_hist.data(), t.col_hist, kFrameCols) == 0 &&
                   std::memcmp(r.row_hist.data(), t.row_hist, kFrameRows) == 0,
               "the skin pass counts as defined");
  for (const SkinForm* form : r.other_forms) {
    form->classify_project(t.image, r.mask.data(), r.col_hist.data(), r.row_hist.data(), &t.skin_table);
    fuzz_require(std::memcmp(r.mask.data(), t.mask, kFramePixels) == 0 &&
                     std::memcmp(r.col_hist.data(), t.col_hist, kFrameCols) == 0 &&
                     std::memcmp(r.row_hist.data(), t.row_hist, kFrameRows) == 0,
                 "every form of the skin pass agrees", form->name);
  }
}

FUZZ_NO_COVERAGE void check_region(Rig& r, const SkinTracker& t) {
  const RegionBox defined = find_region_reference(t.mask, r.col_hist.data(), r.row_hist.data(), kFrameCols - 1,
                                                  kFrameRows - 1, t.row_threshold, t.col_threshold);
  fuzz_require(defined.left == t.box.left && defined.right == t.box.right && defined.top == t.box.top &&
                   defined.bottom == t.box.bottom,
               "the box is the defined region of the final mask");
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

  // The capture loop's own stages, with the checks where it pauses.
  const FrameBuffers buffers = {t.decode_buf, t.image,   t.mask, t.col_hist,
                                t.row_hist,   t.make_preview == 1 ? t.preview565 : nullptr, &t.box};
  const FrameSettings settings = {t.block_filter_on == 1, t.block_size, t.block_threshold, t.row_threshold,
                                  t.col_threshold};
  analyze_decoded_frame(buffers, settings, r.pass_table, [&](FrameStage stage) {
    if (stage == FrameStage::classified) {
      check_skin_forms(r, t);
      if (block_filter_asked && t.block_filter_on != 1) {
        // The stage itself must also shrug off the size the tracker refused.
        std::vector<uint8_t> before(t.mask, t.mask + kFramePixels);
        block_filter(t.mask, data[1], data[2]);
        fuzz_require(std::memcmp(before.data(), t.mask, kFramePixels) == 0,
                     "a block size that does not tile the frame leaves the mask alone");
      }
    } else if (stage == FrameStage::boxed) {
      check_mask(t);
      check_projections(t, work.data());
      check_box(t.box);
      check_region(r, t);
    }
  });
  return 0;
}
