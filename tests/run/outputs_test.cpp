// The output files of a run: snapshot names, time labels, which snapshots
// the contact sheet holds however long the run, and the timeline's data.
#include "sim/harness/run/outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_support.h"
#include "hostio/png_file.h"
#include "sim/harness/run/contact_sheet.h"
#include "sim/harness/run/drawing.h"
#include "tests/tools/test_files.h"

namespace {

namespace fs = std::filesystem;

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
    ASSERT_EQ(outputs.open().error, "");
    // Snapshot i is a screen of one grey, lighter as the run goes on.
    const auto grey = [&](size_t i) { return static_cast<uint8_t>(50 + i); };
    for (size_t i = 1; i <= count; ++i) {
      outputs.on_snapshot(i * 1'000'000, std::vector<uint8_t>(480 * 272 * 3, grey(i)));
    }
    outputs.on_end({});
    EXPECT_EQ(outputs.written().error, "");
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

TEST(Outputs, TheTimelineHoldsTheRunsFramesCommandsAndEvents) {
  const tizo::test::ScratchDir dir("OutputsTimeline");
  sim::run::Scenario scenario;
  scenario.duration_us = 12'000'000;
  scenario.events = {run_test::at(7.5, "read-fail:3"), run_test::at(9, "storage-on"),
                     run_test::at(10, "storage-off"), run_test::at(11.5, "start:camera_plugin_module")};
  const run_test::Outcome outcome = run_test::run_scenario(scenario, dir.path());
  std::ifstream in(dir / "timeline.json");
  const nlohmann::json timeline = nlohmann::json::parse(in);
  EXPECT_EQ(timeline["end_us"], 12'000'000u);

  std::vector<nlohmann::json> marked_events;
  std::vector<nlohmann::json> marked_commands;
  for (const auto& mark : timeline["marks"]) {
    if (mark["kind"] == "event") marked_events.push_back({mark["t_us"], mark["label"]});
    if (mark["kind"] == "command") marked_commands.push_back({mark["t_us"], mark["label"]});
  }
  EXPECT_EQ(marked_events, (std::vector<nlohmann::json>{{7'500'000, "read-fail:3"},
                                                         {9'000'000, "storage-on"},
                                                         {10'000'000, "storage-off"},
                                                         {11'500'000, "start:camera_plugin_module"}}));
  std::vector<nlohmann::json> commands;
  for (const auto& line : outcome.of_type("command")) commands.push_back({line["t_us"], line["name"]});
  EXPECT_EQ(marked_commands, commands);
  ASSERT_GE(commands.size(), 3u);  // started, stopped for storage mode, started again, ...

  // Every frame of the trace, with its box's centre and size.
  const auto frames = outcome.of_type("frame");
  ASSERT_EQ(timeline["frames"].size(), frames.size());
  ASSERT_FALSE(frames.empty());
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto& box = frames[i]["box"];
    EXPECT_EQ(timeline["frames"][i]["t_us"], frames[i]["t_us"]);
    EXPECT_EQ(timeline["frames"][i]["center"], frames[i]["center"]);
    EXPECT_EQ(timeline["frames"][i]["size"][0], std::max(0, box[1].get<int>() - box[0].get<int>()));
  }
  // The rate counts them in each whole second: none before the plugin's
  // threads start their work at 6 s.
  const std::vector<uint32_t> rate = timeline["rate"];
  ASSERT_EQ(rate.size(), 12u);
  uint64_t counted = 0;
  for (uint32_t r : rate) counted += r;
  EXPECT_EQ(counted, frames.size());
  EXPECT_EQ(rate[3], 0u);
  EXPECT_GT(rate[8], 20u);
  EXPECT_EQ(fs::exists(dir / "timeline.png"), sim::run::drawing_available());
}

}  // namespace
