// What the plugin's code costs the console: on the real clip, each heavy
// routine takes the console time its instruction count on the console's own
// build gives, whatever this host build runs inside it, and the code around
// it adds little.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/harness/plugin_costs.h"
#include "sim/model/devices/display.h"
#include "sim/model/devices/frame_source.h"
#include "sim/model/kernel/cpu.h"
#include "tests/plugin/plugin_rig.h"

namespace {

using test_support::Mode;
using test_support::PluginRig;

constexpr uint64_t kSecond = 1'000'000;

uint64_t calibrated_cycles(const std::string& routine) {
  for (const sim::Console::RoutineCost& cost : sim::plugin_routine_costs()) {
    if (cost.name == routine) return sim::cycles_of_instructions(cost.instructions);
  }
  ADD_FAILURE() << "no calibrated cost for " << routine;
  return 0;
}

uint64_t thread_cycles(PluginRig& rig, const char* name) {
  const int32_t id = rig.console().scheduler().find_thread(name);
  EXPECT_GT(id, 0) << name;
  return rig.console().scheduler().cpu_cycles(id);
}

uint64_t median(std::vector<uint64_t> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void expect_within_quarter(uint64_t measured, uint64_t calibrated, const char* what) {
  EXPECT_GE(measured, calibrated * 3 / 4) << what;
  EXPECT_LE(measured, calibrated * 5 / 4) << what;
}

TEST(ConsoleTime, FrameAnalysisOverlayPassAndTableFillCostTheirCalibratedTime) {
  const std::string data = test_support::data_dir();
  if (data.empty()) GTEST_SKIP() << "the sample data has not been fetched";
  tizo::Result<std::unique_ptr<sim::FrameSource>> clip = sim::FrameSource::open(data + "/camera-clip.mjpeg");
  ASSERT_TRUE(clip.ok()) << clip.error;
  PluginRig rig(Mode::game, {}, std::move(*clip.value));
  // The capture thread's processor time as it starts each next frame: the
  // difference between two is one frame's analysis and the loop around it.
  std::vector<uint64_t> at_frame;
  rig.host().watch().on_frame = [&](const sim::TrackerView&) { at_frame.push_back(thread_cycles(rig, "video_thread")); };
  rig.run_to(9 * kSecond);
  ASSERT_GT(at_frame.size(), 30u);

  std::vector<uint64_t> per_frame;
  for (size_t i = 1; i < at_frame.size(); ++i) per_frame.push_back(at_frame[i] - at_frame[i - 1]);
  const uint64_t frame = median(per_frame);
  expect_within_quarter(frame,
                        calibrated_cycles("classify_and_project") + calibrated_cycles("bound_region") +
                            calibrated_cycles("make_preview565"),
                        "one frame's analysis");
  // Before its first frame the capture thread fills the skin table.
  expect_within_quarter(at_frame.front() - frame, calibrated_cycles("build_skin_table"), "the table's fill");

  // The overlay thread draws once a display frame; over a stretch of
  // tracking, what it used divided by its passes is one pass.
  const char* copy_of_format[] = {"copy_565", "copy_5551", "copy_4444", "copy_8888"};
  const int32_t format = rig.display().format();
  ASSERT_GE(format, 0);
  ASSERT_LE(format, 3);
  const size_t passes_before = rig.calls("sceDisplayGetFrameBuf").size();
  const uint64_t overlay_before = thread_cycles(rig, "tizo_thread");
  rig.run_to(11 * kSecond);
  const size_t passes = rig.calls("sceDisplayGetFrameBuf").size() - passes_before;
  ASSERT_GT(passes, 60u);
  const uint64_t pass = (thread_cycles(rig, "tizo_thread") - overlay_before) / passes;
  // Around the copy: the cache's write-back, the cross and the monitor's look
  // at the console between passes, some 18,000 cycles.
  constexpr uint64_t kAroundCopyCycles = 25'000;
  const uint64_t copy = calibrated_cycles(copy_of_format[format]);
  EXPECT_GE(pass, copy) << "one overlay pass";
  EXPECT_LE(pass, copy + kAroundCopyCycles) << "one overlay pass";
}

}  // namespace
