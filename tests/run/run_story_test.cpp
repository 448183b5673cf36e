// Whole runs of the plugin through the run library, checked on the trace and
// the pictures they leave: a game, the system menu with storage mode, the
// stand-downs, the in-process client, camera faults, a clip frame too large
// for the camera, and the plugin's invariants checked through a whole run
// with every kind of event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "run_support.h"
#include "sim/harness/fuzz/checked_run.h"
#include "hostio/png_file.h"
#include "sim/model/devices/display.h"
#include "sim/model/devices/synthetic_frames.h"
#include "tests/tools/test_files.h"

namespace {

using run_test::at;
using run_test::Outcome;
using sim::Mode;
using sim::run::Scenario;

constexpr uint64_t kSecond = 1'000'000;
constexpr size_t kSyntheticFrames = 30;

std::string test_name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

Scenario scenario(Mode mode, double seconds, std::vector<sim::run::ScheduledAction> events) {
  Scenario s;
  s.mode = mode;
  s.duration_us = static_cast<uint64_t>(seconds * kSecond);
  s.events = std::move(events);
  return s;
}

std::vector<uint8_t> screen(const std::filesystem::path& png) {
  const tizo::io::PngReadResult read = tizo::io::read_png_rgb(tizo::test::file_bytes(png), 480, 272);
  EXPECT_TRUE(read.ok()) << png;
  return read.rgb;
}

// The top-left 160x120 corner of a 480x272 screen.
std::vector<uint8_t> corner(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out;
  for (size_t y = 0; y < 120 && !rgb.empty(); ++y) {
    out.insert(out.end(), rgb.begin() + static_cast<std::ptrdiff_t>(y * 480 * 3),
               rgb.begin() + static_cast<std::ptrdiff_t>((y * 480 + 160) * 3));
  }
  return out;
}

size_t frames_between(const Outcome& o, uint64_t from_us, uint64_t to_us) {
  size_t n = 0;
  for (const auto& f : o.of_type("frame")) n += f["t_us"] >= from_us && f["t_us"] < to_us ? 1 : 0;
  return n;
}

TEST(Stories, AGameTracksFromItsDetachToTheEndAndHearsNothingElse) {
  const tizo::test::ScratchDir dir(test_name());
  const Outcome o = run_test::run_scenario(
      scenario(Mode::game, 12, {at(9, "storage-on"), at(9.5, "start:camera_plugin_module")}), dir.path());
  EXPECT_EQ(o.commands(), std::vector<std::string>{"CMD_START_DETACH"});
  // The camera's first frame comes once the stack is up, a little after 7 s;
  // from then on every one of its 30 frames a second is analysed.
  const auto frames = o.of_type("frame");
  ASSERT_FALSE(frames.empty());
  EXPECT_LT(frames.front()["t_us"], 7 * kSecond + 400'000);
  EXPECT_GT(frames.back()["t_us"], 12 * kSecond - 40'000);
  EXPECT_NEAR(static_cast<double>(frames.size()), (12.0 - 7.2) * 30, 10);
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i]["clip_frame"], (frames[i - 1]["clip_frame"].get<size_t>() + 1) % kSyntheticFrames) << i;
    EXPECT_EQ(frames[i]["decoded"], true);
  }
  // The camera and codec modules come once and stay.
  size_t unloads = 0;
  for (const auto& m : o.of_type("module")) unloads += m["loaded"] == false ? 1 : 0;
  EXPECT_EQ(unloads, 0u);
  EXPECT_EQ(o.of_type("event").size(), 2u);
}

TEST(Stories, StorageModeInTheSystemMenuStopsTrackingAndClearsTheCorner) {
  const tizo::test::ScratchDir dir(test_name());
  const Outcome o =
      run_test::run_scenario(scenario(Mode::vsh, 13, {at(9, "storage-on"), at(11, "storage-off")}), dir.path());
  EXPECT_EQ(o.commands(), (std::vector<std::string>{"CMD_START", "CMD_STOP", "CMD_START"}));
  // The second tracker may take the first one's memory; the figures still
  // count each tracker's frames apart: both ran at the camera's 30 a second,
  // and every frame but the last's cross was shown.
  const sim::run::Performance& figures = o.summary.performance;
  EXPECT_NEAR(figures.frames_per_s, 30.0, 0.5);
  EXPECT_EQ(figures.frames_missed, 0u);
  EXPECT_GE(figures.latency_frames + 2, figures.frames_analysed);
  const uint64_t stop = o.command_time("CMD_STOP");
  ASSERT_GT(stop, 9 * kSecond);
  EXPECT_LT(stop, 9 * kSecond + 200'000);
  // No frame from the stop until storage mode ends and a fresh tracker runs.
  EXPECT_EQ(frames_between(o, stop, 11 * kSecond + 100'000), 0u);
  EXPECT_GT(frames_between(o, 11 * kSecond, 13 * kSecond), 40u);
  EXPECT_GT(frames_between(o, 8 * kSecond, 9 * kSecond), 25u);
  // The teardown unloads the camera and codec modules; the restart loads them.
  std::vector<std::string> changes;
  for (const auto& m : o.of_type("module")) {
    if (m["t_us"] >= 9 * kSecond) changes.push_back(m["name"].get<std::string>() + (m["loaded"] ? "+" : "-"));
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"sceUSB_Stor_Driver+", "usb:4-", "usb:2-", "av:0-",
                                               "sceUSB_Stor_Driver-", "usb:2+", "usb:4+", "av:0+"}));

  // The pictures: the camera in the corner while tracking, the system menu's
  // own picture there during storage mode, the rest of the screen untouched.
  const auto before = screen(dir / "screen-001000.png");
  const auto tracking = screen(dir / "screen-008000.png");
  const auto storage = screen(dir / "screen-010000.png");
  EXPECT_NE(corner(tracking), corner(before));
  EXPECT_EQ(storage, before);
  EXPECT_TRUE(std::equal(tracking.begin() + 120 * 480 * 3, tracking.end(), before.begin() + 120 * 480 * 3));
  EXPECT_TRUE(std::filesystem::exists(dir / "contact-sheet.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "screen-013000.png"));
}

struct StandDown {
  const char* module;
  const char* command;
  bool modules_stay;
};

class StandDowns : public testing::TestWithParam<StandDown> {};

TEST_P(StandDowns, TheSystemsCameraUsersEndTrackingForGood) {
  const StandDown s = GetParam();
  const tizo::test::ScratchDir dir(std::string("StandDown-") + s.module);
  const Outcome o = run_test::run_scenario(
      scenario(Mode::vsh, 11, {at(9, (std::string("start:") + s.module).c_str()), at(10, "storage-on"),
                               at(10.5, "storage-off")}),
      dir.path());
  EXPECT_EQ(o.commands(), (std::vector<std::string>{"CMD_START", s.command}));
  const uint64_t quit = o.command_time(s.command);
  EXPECT_LT(quit, 9 * kSecond + 200'000);
  EXPECT_EQ(frames_between(o, quit, 11 * kSecond), 0u);
  size_t unloads = 0;
  for (const auto& m : o.of_type("module")) {
    unloads += m["loaded"] == false && m["name"] != "sceUSB_Stor_Driver" ? 1 : 0;
  }
  EXPECT_EQ(unloads, s.modules_stay ? 0u : 3u);
}

INSTANTIATE_TEST_SUITE_P(Modules, StandDowns,
                         testing::Values(StandDown{"camera_plugin_module", "CMD_QUIT_KEEP", true},
                                         StandDown{"skype_main_plugin", "CMD_QUIT_KEEP", true},
                                         StandDown{"opening_plugin_module", "CMD_QUIT", false}),
                         [](const testing::TestParamInfo<StandDown>& param_info) {
                           std::string name = param_info.param.module;
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

TEST(Stories, TheClientTakesFramesFromEveryTrackerAndDropsAWithdrawnOne) {
  const tizo::test::ScratchDir dir(test_name());
  sim::run::RunSettings settings;
  settings.client = true;
  const Outcome o = run_test::run_scenario(
      scenario(Mode::vsh, 13, {at(9, "storage-on"), at(11, "storage-off")}), dir.path(), nullptr, settings);
  EXPECT_EQ(o.commands(), (std::vector<std::string>{"CMD_START", "CMD_STOP", "CMD_START"}));
  const auto clients = o.of_type("client");
  EXPECT_EQ(clients.size(), o.summary.client_frames);
  // The client drops the first tracker when storage mode withdraws it, and
  // turns the hand-off on for the second.
  size_t before = 0, during = 0, after = 0;
  for (const auto& c : clients) {
    const uint64_t t = c["t_us"];
    (t < 9 * kSecond ? before : t < 11 * kSecond ? during : after) += 1;
  }
  EXPECT_GT(before, 25u);
  EXPECT_EQ(during, 0u);
  EXPECT_GT(after, 25u);
  // Each frame the client took completes right after its release: the next
  // frame line carries the same box, and the client's offset is its centre's.
  for (size_t i = 0; i < o.trace.size(); ++i) {
    if (o.trace[i]["type"] != "client") continue;
    auto next = std::find_if(o.trace.begin() + static_cast<std::ptrdiff_t>(i), o.trace.end(),
                             [](const nlohmann::json& l) { return l["type"] == "frame"; });
    ASSERT_NE(next, o.trace.end());
    EXPECT_EQ((*next)["box"], o.trace[i]["box"]);
    EXPECT_EQ((*next)["offset"], o.trace[i]["offset"]);
  }
}

TEST(Stories, TheSameInputsGiveTheSameRun) {
  const tizo::test::ScratchDir dir(test_name());
  const Scenario s = scenario(Mode::vsh, 10.5, {at(8, "read-fail:12"), at(8.5, "corrupt:2"), at(9, "unplug"),
                                                at(9.2, "plug"), at(9.5, "truncate:3"), at(10, "display:0:512")});
  sim::run::RunSettings settings;
  settings.client = true;
  run_test::run_scenario(s, dir / "a", nullptr, settings);
  run_test::run_scenario(s, dir / "b", nullptr, settings);
  const std::string a = tizo::test::file_text(dir / "a" / "trace.jsonl");
  EXPECT_GT(a.size(), 1000u);
  EXPECT_EQ(a, tizo::test::file_text(dir / "b" / "trace.jsonl"));
  EXPECT_EQ(tizo::test::file_bytes(dir / "a" / "contact-sheet.png"),
            tizo::test::file_bytes(dir / "b" / "contact-sheet.png"));
}

TEST(Stories, CameraFaultsCostFramesButTrackingGoesOn) {
  const tizo::test::ScratchDir dir(test_name());
  const Outcome o = run_test::run_scenario(
      scenario(Mode::game, 11, {at(8, "read-fail:11"), at(9, "corrupt:3"), at(10, "display:0:512")}), dir.path());
  // Each failed read costs one of the camera's frames; eleven in a row lose
  // the stream, video is set up again and frames come back at once.
  EXPECT_EQ(frames_between(o, 8 * kSecond + 40'000, 8 * kSecond + 330'000), 0u);
  EXPECT_GT(frames_between(o, 8 * kSecond + 500'000, 9 * kSecond), 12u);
  size_t refused = 0;
  for (const auto& f : o.of_type("frame")) refused += f["decoded"] == false ? 1 : 0;
  EXPECT_EQ(refused, 3u);
  EXPECT_EQ(o.of_type("repaint").size(), 1u);
  EXPECT_GT(frames_between(o, 10 * kSecond, 11 * kSecond), 25u);
  // In the 16-bit mode the corner shows the preview, the rest the game.
  const auto shot = screen(dir / "screen-011000.png");
  const auto first = screen(dir / "screen-001000.png");
  EXPECT_NE(corner(shot), corner(first));
}

// The decoder's and the utility modules' faults come from their events too.
TEST(Stories, DecodeFailuresCostFramesAndAFailedModuleLoadWaitsForTheNextStart) {
  const tizo::test::ScratchDir dir(test_name());
  const Outcome o = run_test::run_scenario(
      scenario(Mode::vsh, 12, {at(6.5, "load-fail:1"), at(8.5, "decode-fail:3"), at(9, "storage-on"),
                               at(9.5, "storage-off")}),
      dir.path());
  // The first start's first module load fails, and the camera module needs
  // it: no frame until storage mode replaces that tracker with a fresh one.
  std::vector<std::string> loaded;
  for (const auto& m : o.of_type("module")) {
    if (m["loaded"] == true && m["t_us"] < 9 * kSecond) loaded.push_back(m["name"]);
  }
  EXPECT_EQ(loaded, (std::vector<std::string>{"\"tizo\"", "av:0"}));
  EXPECT_EQ(frames_between(o, 0, 9 * kSecond), 0u);
  EXPECT_GT(frames_between(o, 10 * kSecond, 12 * kSecond), 50u);
  // Armed while nothing decoded, the decode faults fall on the new tracker's
  // first three frames.
  const auto frames = o.of_type("frame");
  ASSERT_GT(frames.size(), 3u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i]["decoded"], i >= 3) << i;
}

// A clip whose third frame is larger than the camera's 34,816-byte limit:
// the camera refuses that read and the capture goes on with the next frame.
TEST(Stories, AClipFrameTooLargeForTheCameraIsAFailedReadAndTheRunGoesOn) {
  const tizo::test::ScratchDir dir(test_name());
  const auto synthetic = sim::make_synthetic_source();
  std::vector<std::vector<uint8_t>> frames;
  for (size_t i = 0; i < 6; ++i) {
    const auto f = synthetic->frame(i);
    frames.emplace_back(f.begin(), f.end());
  }
  // Comment segments right after the start-of-image marker pad the frame.
  std::vector<uint8_t>& big = frames[2];
  for (int segment = 0; segment < 2; ++segment) {
    std::vector<uint8_t> comment = {0xFF, 0xFE, 0xFF, 0xFF};
    comment.resize(2 + 0xFFFF, 'x');
    big.insert(big.begin() + 2, comment.begin(), comment.end());
  }
  ASSERT_GT(big.size(), 34816u);
  for (size_t i = 0; i < frames.size(); ++i) {
    std::ofstream(dir / ("frame-" + std::to_string(i) + ".jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(frames[i].data()), static_cast<std::streamsize>(frames[i].size()));
  }
  tizo::Result<std::unique_ptr<sim::FrameSource>> clip = sim::FrameSource::open(dir.path().string());
  ASSERT_TRUE(clip.ok()) << clip.error;
  const Outcome o = run_test::run_scenario(scenario(Mode::game, 9, {}), dir / "out", std::move(*clip.value));
  const auto frames_seen = o.of_type("frame");
  ASSERT_GT(frames_seen.size(), 40u);
  size_t third = 0, fourth = 0;
  for (const auto& f : frames_seen) {
    third += f["clip_frame"] == 2 ? 1 : 0;
    fourth += f["clip_frame"] == 3 ? 1 : 0;
  }
  EXPECT_EQ(third, 0u);
  EXPECT_GT(fourth, 5u);
  EXPECT_EQ(o.commands(), std::vector<std::string>{"CMD_START_DETACH"});
}

// The figures a run reports, for a game at a load and priority.
sim::run::Performance game_at(const char* load, std::vector<sim::run::ScheduledAction> events = {}) {
  const tizo::test::ScratchDir dir(test_name() + "-" + std::string(load).replace(2, 1, "-"));
  Scenario s = scenario(Mode::game, 14, std::move(events));
  s.game_load = *sim::run::parse_game_load(load).value;
  return run_test::run_scenario(s, dir.path()).summary.performance;
}

TEST(Stories, InAGameAt30PercentTheTrackerTakesEveryFrameAndShowsItWithinThreeBlanks) {
  const sim::run::Performance p = game_at("30:32");
  EXPECT_NEAR(p.frames_per_s, 30.0, 0.2);
  EXPECT_EQ(p.frames_missed, 0u);
  EXPECT_EQ(p.frames_passed_over, 0u);
  // A frame waits for the next pass to take its box, that pass for its
  // blank, and its drawing for the blank after: never more than three blanks.
  EXPECT_GT(p.latency_frames, 150u);
  EXPECT_LE(p.latency_p99_us, 3 * sim::Display::kVblankPeriodUs + 10'000);
  EXPECT_GT(p.latency_median_us, sim::Display::kVblankPeriodUs);
  // The game's main thread had its 30% of the processor.
  const auto main = std::find_if(p.threads.begin(), p.threads.end(),
                                 [](const sim::run::ThreadShare& t) { return t.name == "game_main"; });
  ASSERT_NE(main, p.threads.end());
  EXPECT_NEAR(main->percent, 30.0, 0.5);
  EXPECT_FALSE(main->plugin);
  // The monitor's overlay passes and the capture loop are the plugin's, and
  // its share is theirs.
  double plugin = 0;
  for (const char* name : {"tizo_thread", "video_thread"}) {
    const auto t = std::find_if(p.threads.begin(), p.threads.end(),
                                [&](const sim::run::ThreadShare& share) { return share.name == name; });
    ASSERT_NE(t, p.threads.end()) << name;
    EXPECT_TRUE(t->plugin) << name;
    EXPECT_GT(t->percent, 0.5) << name;
    plugin += t->percent;
  }
  EXPECT_NEAR(p.plugin_percent, plugin, 0.1);
}

TEST(Stories, InAGameAt90PercentMoreUrgentThanTheMonitorTheTrackerStillTracksMoreSlowly) {
  const sim::run::Performance light = game_at("30:32");
  const sim::run::Performance heavy = game_at("90:8");
  EXPECT_GT(heavy.frames_per_s, 3.0);
  EXPECT_LT(heavy.frames_per_s, light.frames_per_s - 1.0);
  // Some of the camera's frames came while the capture thread waited, and a
  // late read passed over them.
  EXPECT_GT(heavy.frames_passed_over, 0u);
  EXPECT_LE(heavy.frames_passed_over, heavy.frames_missed);
  EXPECT_GT(heavy.latency_median_us, light.latency_median_us + 5'000);
  EXPECT_LT(heavy.plugin_percent, light.plugin_percent);
}

// The system's loader is at 32, but a game may start a module from its own
// thread at any user priority: the hook runs there, more urgent than the
// monitor or far less, and the stand-down comes all the same.
TEST(Stories, AModuleStartedByAThreadMoreOrLessUrgentThanTheMonitorIsStillHeard) {
  for (const char* start : {"start:camera_plugin_module@8", "start:camera_plugin_module@0x77"}) {
    const tizo::test::ScratchDir dir(test_name() + (start[26] == '8' ? "-8" : "-119"));
    const Outcome o = run_test::run_scenario(scenario(Mode::vsh, 10.5, {at(9, start)}), dir.path());
    EXPECT_EQ(o.commands(), (std::vector<std::string>{"CMD_START", "CMD_QUIT_KEEP"})) << start;
    EXPECT_LT(o.command_time("CMD_QUIT_KEEP"), 9 * kSecond + 200'000) << start;
    EXPECT_EQ(frames_between(o, 9 * kSecond + 200'000, 11 * kSecond), 0u) << start;
  }
}

// A game whose main thread takes 95% of every frame above every plugin thread
// but the manager starves the plugin; its deadlines count only the time it
// could have had, so the checker sees no failure, through storage-free
// faults and a stand-down that nobody hears after the detach.
TEST(Stories, ThePluginsInvariantsHoldInAGameThatStarvesIt) {
  sim::fuzz::FuzzCase c;
  c.scenario = scenario(Mode::game, 14,
                        {at(8, "read-fail:5"), at(8.5, "unplug"), at(9, "plug"), at(9.5, "corrupt:2"),
                         at(12, "start:camera_plugin_module@8")});
  c.scenario.game_load = sim::GameLoad{95, 8};
  c.faults_end_us = 10 * kSecond;
  const auto clip = sim::make_synthetic_source();
  const sim::fuzz::CheckedResult result = sim::fuzz::run_checked(c, *clip, sim::run::default_plugin_path());
  EXPECT_FALSE(result.failure) << result.failure->name << " at " << result.failure->t_us << " us: "
                               << result.failure->detail;
  EXPECT_EQ(result.console_us, 14 * kSecond);
  EXPECT_GT(result.frames_checked, 0u);
}

TEST(Stories, ThePluginsInvariantsHoldThroughARunWithEveryKindOfEvent) {
  if (!std::filesystem::exists(sim::run::default_clip_path())) GTEST_SKIP() << "no sample data";
  sim::fuzz::FuzzCase c;
  c.scenario = scenario(Mode::vsh, 16,
                        {at(8, "read-fail:5"), at(8.3, "corrupt:2"), at(8.6, "unplug"), at(8.9, "plug"),
                         at(9.2, "display:0:512"), at(9.5, "storage-on"), at(10.5, "storage-off"),
                         at(11.5, "setup-fail:2"), at(11.6, "truncate:2"), at(12, "oversize:3"),
                         at(12.5, "display:3:768"), at(13, "display:none"), at(13.5, "display:3:512"),
                         at(15, "start:opening_plugin_module")});
  c.faults_end_us = 14 * kSecond;
  const tizo::Result<std::unique_ptr<sim::FrameSource>> clip = sim::FrameSource::open(sim::run::default_clip_path());
  ASSERT_TRUE(clip.ok()) << clip.error;
  const sim::fuzz::CheckedResult result = sim::fuzz::run_checked(c, **clip.value, sim::run::default_plugin_path());
  EXPECT_FALSE(result.failure) << result.failure->name << " at " << result.failure->t_us << " us: "
                               << result.failure->detail;
  EXPECT_EQ(result.console_us, 16 * kSecond);
  EXPECT_GT(result.frames_checked, 150u);
}

// A game switches video modes while the overlay may be drawing: each switch
// lands a little later after a vertical blank, across the time a pass takes
// in every format. The display takes the new mode at the next blank, before
// the next pass, so no pass goes on in a layout the screen no longer has.
TEST(Stories, ModeChangesAtAnyTimeOfAFrameLeaveTheScreenOutsideTheCornerAlone) {
  const char* const modes[] = {"display:3:512", "display:1:768", "display:0:480", "display:2:1024"};
  std::vector<sim::run::ScheduledAction> events;
  for (uint64_t i = 0; i < 48; ++i) {
    const uint64_t blank_us = sim::Display::next_vblank_us(8 * kSecond + i * 50'000);
    events.push_back(at(static_cast<double>(blank_us + i * 30) / kSecond, modes[i % 4]));
  }
  sim::fuzz::FuzzCase c;
  c.scenario = scenario(Mode::game, 11, std::move(events));
  c.faults_end_us = 10 * kSecond;
  const auto clip = sim::make_synthetic_source();
  const sim::fuzz::CheckedResult result = sim::fuzz::run_checked(c, *clip, sim::run::default_plugin_path());
  EXPECT_FALSE(result.failure) << result.failure->name << " at " << result.failure->t_us << " us: "
                               << result.failure->detail;
  EXPECT_GT(result.frames_checked, 50u);
}

}  // namespace
