// The fast forms of classification, projection and region finding against
// the straightforward ones: every form on the camera's real frames, on counts
// that end inside a vector, on masks that are not word-aligned, and the
// word-wise projection on masks holding any byte value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/pixel_stages.h"
#include "tests/support/reference.h"
#include "analysis/region.h"
#include "analysis/skin_pass.h"
#include "frame_helpers.h"
#include "hostio/jpeg_frame.h"
#include "skin_form_helpers.h"

// A second file-scope copy of the box equality; static keeps each copy local to its test file, so
// the copies do not collide at link time.
static bool operator==(const RegionBox& a, const RegionBox& b) {
  return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

static void PrintTo(const RegionBox& box, std::ostream* os) {
  *os << "{" << box.left << ", " << box.right << ", " << box.top << ", " << box.bottom << "}";
}

namespace {

namespace fs = std::filesystem;

// The decoded frames of the camera clip and the astronaut stills, the
// material the capture loop sees; empty when scripts/setup has not run.
const std::vector<std::vector<uint32_t>>& real_frames() {
  // Decoded once per test program on first call. A missing folder is skipped, so without the
  // sample data the list is empty and the real-frame test skips.
  static const std::vector<std::vector<uint32_t>> frames = [] {
    std::vector<std::vector<uint32_t>> decoded;
    tizo::io::JpegFrameDecoder decoder;
    for (const char* folder : {"camera", "astronaut"}) {
      const fs::path dir = fs::path(TIZO_DATA_DIR) / folder;
      if (!fs::is_directory(dir)) continue;
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
      // Directory iteration order is unspecified; sorting keeps the frame indices printed in
      // failure messages the same from run to run.
      std::sort(files.begin(), files.end());
      for (const fs::path& file : files) {
        std::vector<uint8_t> jpeg(static_cast<size_t>(fs::file_size(file)));
        std::FILE* in = std::fopen(file.c_str(), "rb");
        // A file that cannot be opened, read in full or decoded is left out rather than failing
        // the test.
        if (in == nullptr) continue;
        const size_t got = std::fread(jpeg.data(), 1, jpeg.size(), in);
        std::fclose(in);
        std::vector<uint32_t> frame(kFramePixels);
        if (got == jpeg.size() && decoder.decode(jpeg, frame.data(), kFrameCols, kFrameCols, kFrameRows).ok()) {
          decoded.push_back(std::move(frame));
        }
      }
    }
    return decoded;
  }();
  return frames;
}

class SkinFormTest : public testing::TestWithParam<const char*> {
 protected:
  // Runs before each parameterised test. A form skin_form_named cannot supply on this processor
  // comes back null and skips the test. A table is fetched, built once per program, only for forms
  // that need one; other forms get null.
  void SetUp() override {
    form_ = skin_form_named(GetParam());
    if (form_ == nullptr) GTEST_SKIP() << GetParam() << " does not run on this processor";
    table_ = form_->needs_table ? &built_skin_table() : nullptr;
  }

  const SkinForm* form_ = nullptr;
  const SkinTable* table_ = nullptr;
};

// The reference classifier, projection and scan give the expected mask, counters and box for each
// frame. The form's fused classify_project must match all three byte for byte, bound_region over
// its counters must give the same box, and its classify alone must give the same mask.
TEST_P(SkinFormTest, RealFramesGiveTheStraightforwardMaskProjectionsAndBox) {
  if (real_frames().empty()) GTEST_SKIP() << "sample data missing: run scripts/setup";
  size_t with_region = 0;
  for (size_t f = 0; f < real_frames().size(); ++f) {
    const std::vector<uint32_t>& frame = real_frames()[f];
    std::vector<uint8_t> want_mask(kFramePixels), want_cols(kFrameCols), want_rows(kFrameRows);
    classify_skin_reference(frame.data(), want_mask.data(), kFramePixels);
    const RegionBox want_box =
        find_region_reference(want_mask.data(), want_cols.data(), want_rows.data(), 159, 119, 24, 24);
    // Counts frames whose expected box has right above left; a lone qualifying column leaves right
    // at 0, below left.
    with_region += want_box.right > want_box.left ? 1 : 0;

    // Outputs start as 0x77, so any byte the form fails to write shows up as a mismatch.
    std::vector<uint8_t> mask(kFramePixels, 0x77), cols(kFrameCols, 0x77), rows(kFrameRows, 0x77);
    form_->classify_project(frame.data(), mask.data(), cols.data(), rows.data(), table_);
    EXPECT_EQ(mask, want_mask) << "frame " << f;
    EXPECT_EQ(cols, want_cols) << "frame " << f;
    EXPECT_EQ(rows, want_rows) << "frame " << f;
    EXPECT_EQ(bound_region(cols.data(), rows.data(), 159, 119, 24, 24), want_box) << "frame " << f;

    std::vector<uint8_t> classified(kFramePixels, 0x77);
    form_->classify(frame.data(), classified.data(), kFramePixels, table_);
    EXPECT_EQ(classified, want_mask) << "frame " << f;
  }
  // The frames show faces: a test that never saw a region would prove little.
  EXPECT_GT(with_region, real_frames().size() / 2);
}

// Counts sit just below, at and just above 16 and 32, around the frame's pixel count, and far past
// it. classify must write exactly min(count, kFramePixels) mask bytes and leave the rest of the
// guarded buffer at 0x77; for 65535, only kFramePixels bytes are expected.
TEST_P(SkinFormTest, CountsEndingInsideAVectorWriteExactlyThoseBytes) {
  const std::vector<uint32_t> image = random_frame(7);
  std::vector<uint8_t> want(kFramePixels);
  classify_skin_reference(image.data(), want.data(), kFramePixels);
  for (uint32_t count : {0u, 1u, 3u, 15u, 16u, 17u, 31u, 33u, 159u, 19199u, 19200u, 19201u, 65535u}) {
    std::vector<uint8_t> mask = guarded<uint8_t>(0x77);
    form_->classify(image.data(), mask.data(), count, table_);
    const uint32_t written = std::min<uint32_t>(count, kFramePixels);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + written, mask.begin())) << "count " << count;
    EXPECT_TRUE(std::all_of(mask.begin() + written, mask.end(), [](uint8_t m) { return m == 0x77; }))
        << "count " << count;
  }
}

TEST_P(SkinFormTest, MaskAndCountersAtOddAddressesGiveTheSameResult) {
  // Half skin, half not, so that every counter and mask lane is exercised.
  std::vector<uint32_t> image = random_frame(11);
  for (size_t i = 0; i < kFramePixels; i += 2) image[i] = rgba(200, 150, 120);
  std::vector<uint8_t> want_mask(kFramePixels), want_cols(kFrameCols), want_rows(kFrameRows);
  classify_skin_reference(image.data(), want_mask.data(), kFramePixels);
  project_mask_reference(want_mask.data(), want_cols.data(), want_rows.data(), 159, 119);

  // Spare bytes let the mask and row counters start one byte, and the column counters three bytes,
  // past the start of their vectors' storage. The reference results go to ordinary buffers.
  std::vector<uint8_t> mask(kFramePixels + 3), cols(kFrameCols + 3), rows(kFrameRows + 3);
  form_->classify_project(image.data(), mask.data() + 1, cols.data() + 3, rows.data() + 1, table_);
  // Only the bytes from each offset onward are compared; the leading spare bytes are not checked.
  EXPECT_TRUE(std::equal(want_mask.begin(), want_mask.end(), mask.begin() + 1));
  EXPECT_TRUE(std::equal(want_cols.begin(), want_cols.end(), cols.begin() + 3));
  EXPECT_TRUE(std::equal(want_rows.begin(), want_rows.end(), rows.begin() + 1));
}

// One instance for each entry of kSkinFormNames, with names such as per_pixel produced by
// skin_form_test_name.
INSTANTIATE_TEST_SUITE_P(Forms, SkinFormTest, testing::ValuesIn(kSkinFormNames), skin_form_test_name);

// The public pass must reproduce classify_skin followed by project_mask, both with a null table
// and with the built table.
TEST(SkinPassTest, PublicPassWithAndWithoutTableMatchesTheStages) {
  const std::vector<uint32_t> image = random_frame(3);
  std::vector<uint8_t> want_mask(kFramePixels), want_cols(kFrameCols), want_rows(kFrameRows);
  classify_skin(image.data(), want_mask.data(), kFramePixels);
  project_mask(want_mask.data(), want_cols.data(), want_rows.data(), 159, 119);
  for (const SkinTable* table : {static_cast<const SkinTable*>(nullptr), &built_skin_table()}) {
    std::vector<uint8_t> mask(kFramePixels), cols(kFrameCols), rows(kFrameRows);
    classify_and_project(image.data(), mask.data(), cols.data(), rows.data(), table);
    EXPECT_EQ(mask, want_mask);
    EXPECT_EQ(cols, want_cols);
    EXPECT_EQ(rows, want_rows);
  }
}

// ------------------------------------------------- word-wise projection

// Masks with bytes other than 0x00 and 0xFF (only 0x00 counts), cut at
// counts that end inside a word, at the frame's edge and beyond it.
TEST(ProjectMaskTest, EveryCountMatchesTheStraightforwardProjection) {
  // A random mask about half skin; every seventh byte then becomes one of five values that are
  // neither 0x00 nor 0xFF, chosen by index modulo 5, and none of them may count as skin.
  std::vector<uint8_t> mask = random_mask(5, 0.5);
  const uint8_t others[] = {0x01, 0x80, 0x7F, 0xFE, 0x10};
  for (size_t i = 0; i < mask.size(); i += 7) mask[i] = others[i % 5];
  // Counts cover zero, one and two, small values that end partway through a word, 159/160 and
  // 119/120 at the frame's edge, one past them, and 255.
  for (int cols : {0, 1, 2, 3, 4, 5, 6, 7, 9, 100, 157, 158, 159, 160, 161, 255}) {
    for (int rows : {0, 1, 2, 3, 60, 118, 119, 120, 121, 255}) {
      // Both outputs start alike, with kGuard 0xEE bytes past the frame, and whole vectors are
      // compared. The word-wise projection must therefore touch exactly the counters the reference
      // touches.
      std::vector<uint8_t> want_cols(kFrameCols + kGuard, 0xEE), want_rows(kFrameRows + kGuard, 0xEE);
      std::vector<uint8_t> got_cols(kFrameCols + kGuard, 0xEE), got_rows(kFrameRows + kGuard, 0xEE);
      project_mask_reference(mask.data(), want_cols.data(), want_rows.data(), static_cast<uint8_t>(cols),
                             static_cast<uint8_t>(rows));
      project_mask(mask.data(), got_cols.data(), got_rows.data(), static_cast<uint8_t>(cols),
                   static_cast<uint8_t>(rows));
      EXPECT_EQ(got_cols, want_cols) << cols << " x " << rows;
      EXPECT_EQ(got_rows, want_rows) << cols << " x " << rows;
    }
  }
}

// Masks from empty to full and thresholds from 0 to 255: the box read from
// the counters is the one the straightforward scan finds.
TEST(BoundRegionTest, MatchesTheStraightforwardScan) {
  // Skin shares run from none to all. Thresholds 117/118 and 157/158 sit just below and at the
  // largest column and row counts, 118 and 158, that counts of 159 and 119 allow.
  for (double share : {0.0, 0.05, 0.2, 0.5, 0.9, 1.0}) {
    const std::vector<uint8_t> mask = random_mask(9, share);
    for (int threshold : {0, 1, 5, 24, 60, 117, 118, 157, 158, 255}) {
      const auto t = static_cast<uint8_t>(threshold);
      std::vector<uint8_t> cols(kFrameCols), rows(kFrameRows);
      // The reference fills cols and rows besides returning its box. bound_region reads those
      // counters back, then find_region recomputes them into the same buffers.
      const RegionBox want = find_region_reference(mask.data(), cols.data(), rows.data(), 159, 119, t, t);
      EXPECT_EQ(bound_region(cols.data(), rows.data(), 159, 119, t, t), want) << share << " " << threshold;
      EXPECT_EQ(find_region(mask.data(), cols.data(), rows.data(), 159, 119, t, t), want) << share;
    }
  }
}

}  // namespace
