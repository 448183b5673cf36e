// The output files of a run: snapshot names, time labels, and which snapshots
// the contact sheet holds however long the run.
#include "sim/harness/run/outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostio/png_file.h"
#include "sim/harness/run/contact_sheet.h"
#include "tests/tools/test_files.h"

namespace {

TEST(Outputs, NamesAndLabelsCarryTheConsoleTime) {
  EXPECT_EQ(sim::run::snapshot_name(12'500'000), "screen-012500.png");
  EXPECT_EQ(sim::run::snapshot_name(999), "screen-000000.png");
  EXPECT_EQ(sim::run::snapshot_name(1'234'567'000'000), "screen-1234567000.png");
  EXPECT_EQ(sim::run::time_label(1'000'000), "1.0 s");
  EXPECT_EQ(sim::run::time_label(12'500'000), "12.5 s");
  EXPECT_EQ(sim::run::time_label(250'000), "0.25 s");
  EXPECT_EQ(sim::run::time_label(7'000'001), "7.000001 s");
}

TEST(Outputs, HalfSizeAveragesEachTwoByTwoBlock) {
  sim::run::Picture picture{3, 2, {0, 0, 0, 255, 255, 255, 9, 9, 9, 10, 20, 30, 30, 40, 50, 9, 9, 9}};
  const sim::run::Picture half = sim::run::half_size(picture);
  EXPECT_EQ(half.width, 1u);
  EXPECT_EQ(half.height, 1u);
  // (0 + 255 + 10 + 30 + 2) / 4 and so on; the odd third column is dropped.
  EXPECT_EQ(half.rgb, (std::vector<uint8_t>{74, 79, 84}));
}

// The grey level of each cell of a sheet, in order: four cells to a row, each
// 240x136 with a 22-pixel label under it and 6-pixel gaps.
std::vector<uint8_t> cell_greys(const std::filesystem::path& png) {
  const auto read = tizo::io::read_png_rgb(tizo::test::file_bytes(png), 4096, 4096);
  EXPECT_TRUE(read.ok());
  std::vector<uint8_t> greys;
  for (uint32_t y = 6; y + 136 <= read.height; y += 136 + 22 + 6) {
    for (uint32_t x = 6; x + 240 <= read.width; x += 240 + 6) {
      const uint8_t grey = read.rgb[(static_cast<size_t>(y + 60) * read.width + x + 100) * 3];
      if (grey != 40) greys.push_back(grey);  // 40: the sheet's own background, an empty cell
    }
  }
  return greys;
}

TEST(Outputs, TheContactSheetShowsAtMostTwentySnapshotsSpreadOverTheRun) {
  const tizo::test::ScratchDir dir("OutputsContactSheet");
  for (const size_t count : {size_t{1}, size_t{7}, size_t{20}, size_t{45}, size_t{150}}) {
    sim::run::RunOutputs outputs(dir / std::to_string(count));
    ASSERT_EQ(outputs.open(), "");
    // Snapshot i is a screen of one grey, lighter as the run goes on.
    const auto grey = [&](size_t i) { return static_cast<uint8_t>(50 + i); };
    for (size_t i = 1; i <= count; ++i) {
      outputs.on_snapshot(i * 1'000'000, std::vector<uint8_t>(480 * 272 * 3, grey(i)));
    }
    outputs.on_end({});
    EXPECT_EQ(outputs.error(), "");
    EXPECT_EQ(outputs.snapshots(), count);
    const std::vector<uint8_t> greys = cell_greys(outputs.contact_sheet_path());
    ASSERT_EQ(greys.size(), std::min<size_t>(count, 20)) << count;
    EXPECT_EQ(greys.front(), grey(1)) << count;
    EXPECT_EQ(greys.back(), grey(count)) << count;
    for (size_t i = 1; i < greys.size(); ++i) {
      EXPECT_LT(greys[i - 1], greys[i]) << count;
      // No gap between two shown snapshots is much wider than an even share.
      EXPECT_LE(greys[i] - greys[i - 1], 2 * (count + 18) / 19) << count;
    }
  }
}

}  // namespace
