// The same plugin in both builds: tizo.prx on the emulated processor and the
// plugin built for this PC, run through the same stories on the same clip,
// analyse the same camera frames into the same boxes and carry out the same
// commands. Their code takes different console time (instructions executed
// against routines' costs), so only when things happen may differ, and only
// a little.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_support.h"
#include "sim/harness/console_module.h"
#include "sim/harness/plugin_host.h"
#include "sim/model/devices/frame_source.h"
#include "tracker/skin_tracker.h"
#include "tests/tools/test_files.h"

namespace {

using run_test::at;
using run_test::Outcome;
using sim::Mode;

constexpr uint64_t kSecond = 1'000'000;

struct Story {
  const char* name;
  Mode mode;
  double seconds;
  std::vector<const char*> events;  // "seconds:action"
};

// What must be equal between the builds: each analysed frame's camera
// frame, whether it was decoded, and its box; the commands in order.
struct Seen {
  std::vector<std::string> frames;
  std::vector<std::string> commands;
  std::vector<uint64_t> command_times_us;
  std::vector<uint64_t> frame_times_us;
  std::map<std::string, uint64_t> plugin_cycles;  // by thread name, threads of one name summed
};

Seen run_story(const Story& story, const std::string& plugin, const std::filesystem::path& dir) {
  sim::run::Scenario scenario;
  scenario.mode = story.mode;
  scenario.duration_us = static_cast<uint64_t>(story.seconds * kSecond);
  for (const char* event : story.events) {
    const std::string text = event;
    const size_t colon = text.find(':');
    scenario.events.push_back(at(std::stod(text.substr(0, colon)), text.substr(colon + 1).c_str()));
  }
  sim::run::RunSettings settings;
  settings.plugin_path = plugin;
  tizo::Result<std::unique_ptr<sim::FrameSource>> clip = sim::FrameSource::open(sim::run::default_clip_path());
  EXPECT_TRUE(clip.ok()) << clip.error;
  const Outcome o = run_test::run_scenario(scenario, dir, std::move(*clip.value), settings);
  Seen seen;
  for (const auto& f : o.of_type("frame")) {
    seen.frames.push_back(f["clip_frame"].dump() + " " + f["decoded"].dump() + " " + f["box"].dump());
    seen.frame_times_us.push_back(f["t_us"]);
  }
  for (const auto& c : o.of_type("command")) {
    seen.commands.push_back(c["name"]);
    seen.command_times_us.push_back(c["t_us"]);
  }
  for (const sim::CpuUse& use : o.summary.cpu) {
    if (sim::is_plugin_thread(use.name)) seen.plugin_cycles[use.name] += use.cycles;
  }
  return seen;
}

class BothBuilds : public testing::TestWithParam<Story> {};

TEST_P(BothBuilds, AnalyseTheSameFramesIntoTheSameBoxesAndCarryOutTheSameCommands) {
  if (!sim::console_modules_available()) GTEST_SKIP() << "this build has no emulated processor";
  if (!std::filesystem::exists(sim::run::default_clip_path())) GTEST_SKIP() << "no sample data";
  const Story& story = GetParam();
  const tizo::test::ScratchDir dir(std::string("BothBuilds-") + story.name);
  const Seen emulated = run_story(story, sim::run::console_plugin_path(), dir / "emulated");
  const Seen host = run_story(story, sim::run::host_plugin_path(), dir / "host");

  ASSERT_GT(emulated.frames.size(), 30u);
  EXPECT_EQ(emulated.frames, host.frames);
  EXPECT_EQ(emulated.commands, host.commands);
  // The same work at nearly the same times: the builds' console time per
  // frame agrees within a few percent of a frame's 33 ms.
  const auto close = [](const std::vector<uint64_t>& a, const std::vector<uint64_t>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(a[i]), static_cast<double>(b[i]), 5000) << what << " " << i;
    }
  };
  close(emulated.command_times_us, host.command_times_us, "command");
  close(emulated.frame_times_us, host.frame_times_us, "frame");
  // The host build's charges come from tizo.prx's measured routines, so the
  // capture thread, whose work they are, uses the same processor time to 1%.
  // The other threads' plain code is charged by the host's basic blocks,
  // which the compiler shapes: within 25% (measured on the monitor, whose
  // overlay copy is now a small part of its work: within 15% optimised, up
  // to 22% under the sanitizers' -O0), or 0.3 ms of processor for the
  // manager, which hardly runs.
  ASSERT_EQ(emulated.plugin_cycles.size(), host.plugin_cycles.size());
  for (const auto& [name, cycles] : emulated.plugin_cycles) {
    const auto e = static_cast<double>(cycles);
    const auto h = static_cast<double>(host.plugin_cycles.at(name));
    const double share = name == kCaptureThreadName ? 0.01 : 0.25;
    EXPECT_NEAR(h, e, std::max(share * e, 100'000.0)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stories, BothBuilds,
    testing::Values(Story{"SystemMenu", Mode::vsh, 12, {}},
                    Story{"StorageMode", Mode::vsh, 13, {"9:storage-on", "11:storage-off"}},
                    Story{"GameDetach", Mode::game, 11, {"9:storage-on", "9.5:start:camera_plugin_module"}},
                    Story{"StandDown", Mode::vsh, 10, {"9:start:opening_plugin_module"}},
                    Story{"Faults",
                          Mode::vsh,
                          12,
                          {"8.5:unplug", "9.2:plug", "10:corrupt:3", "10.5:decode-fail:2", "11:display:1:512"}}),
    [](const testing::TestParamInfo<Story>& story) { return std::string(story.param.name); });

}  // namespace
