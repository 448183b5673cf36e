// tizo-sim run as a user runs it: the built program, its outputs, the demo,
// scenario files, bad input, and the live window under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_support.h"
#include "hostio/png_file.h"
#include "sim/harness/console_module.h"
#include "tests/tools/test_files.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = TIZO_DATA_DIR;

using tizo::test::shell_quoted;
using tizo::test::ToolRun;

class RunCommandTest : public testing::Test {
 protected:
  // Runs `tizo-sim ARGS...` in the scratch folder, capturing both streams.
  ToolRun tizo_sim(const std::vector<std::string>& args) const {
    return tizo::test::run_tool(dir_, TIZO_SIM_PATH, args);
  }

  const tizo::test::ScratchDir scratch_{testing::UnitTest::GetInstance()->current_test_info()->name()};
  const fs::path& dir_ = scratch_.path();
};

std::vector<nlohmann::json> of_type(const std::vector<nlohmann::json>& trace, const std::string& type) {
  std::vector<nlohmann::json> lines;
  std::copy_if(trace.begin(), trace.end(), std::back_inserter(lines),
               [&](const nlohmann::json& l) { return l["type"] == type; });
  return lines;
}

TEST_F(RunCommandTest, EveryFrameBoxIsTheAnalysisOfItsClipFrame) {
  if (!fs::exists(kData / "camera-clip.mjpeg")) GTEST_SKIP() << "the sample data has not been fetched";
  // The default clip is the camera's stream; its frames are the files of
  // data/camera, bit for bit, in order.
  const ToolRun run = tizo_sim({"run", "--mode", "game", "--seconds", "11", "--snapshot-every", "11s"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(kData / "camera")) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  std::vector<std::string> args = {"analyze"};
  args.insert(args.end(), files.begin(), files.end());
  const ToolRun analyze = tizo_sim(args);
  ASSERT_EQ(analyze.status, 0) << analyze.err;
  std::vector<nlohmann::json> boxes;
  std::istringstream lines(analyze.out);
  for (std::string line; std::getline(lines, line);) boxes.push_back(nlohmann::json::parse(line)["box"]);
  ASSERT_EQ(boxes.size(), files.size());

  const auto frames = of_type(run_test::read_jsonl(dir_ / "tizo-out" / "trace.jsonl"), "frame");
  ASSERT_GT(frames.size(), boxes.size());  // the clip starts again at least once
  bool wrapped = false;
  for (size_t i = 0; i < frames.size(); ++i) {
    const size_t index = frames[i]["clip_frame"];
    ASSERT_LT(index, boxes.size());
    EXPECT_EQ(frames[i]["box"], boxes[index]) << "clip frame " << index;
    wrapped = wrapped || (i > 0 && index == 0 && frames[i - 1]["clip_frame"] == boxes.size() - 1);
  }
  EXPECT_TRUE(wrapped);
}

TEST_F(RunCommandTest, WithNoArgumentsTheDemoRunsAndSaysWhereThePicturesAre) {
  const ToolRun run = tizo_sim({"run"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("console time   20.000 s"), std::string::npos) << run.out;
  // The wall time is what the user waited, reading the clip included, and
  // the console's own part of it.
  double in_all = 0;
  double running = 0;
  const size_t wall = run.out.find("wall time");
  ASSERT_NE(wall, std::string::npos) << run.out;
  ASSERT_EQ(std::sscanf(run.out.c_str() + wall, "wall time %lf s in all, %lf s of it running the console", &in_all,
                        &running),
            2)
      << run.out;
  EXPECT_GT(running, 0.0);
  EXPECT_GE(in_all, running);
  // The summary says which build ran: tizo.prx wherever this build can run it.
  EXPECT_NE(run.out.find(sim::console_modules_available()
                             ? "plugin         tizo.prx, the console's module, on the emulated processor"
                             : "plugin         tizo.so, built for this PC"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("tizo-out/contact-sheet.png and 20 snapshots in tizo-out"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");  // no progress line when stderr is not a terminal
  const auto trace = run_test::read_jsonl(dir_ / "tizo-out" / "trace.jsonl");
  std::vector<std::string> events, commands;
  for (const auto& e : of_type(trace, "event")) events.push_back(e["action"]);
  for (const auto& c : of_type(trace, "command")) commands.push_back(c["name"]);
  EXPECT_EQ(events, (std::vector<std::string>{"storage-on", "storage-off", "start:camera_plugin_module"}));
  EXPECT_EQ(commands, (std::vector<std::string>{"CMD_START", "CMD_STOP", "CMD_START", "CMD_QUIT_KEEP"}));
  const tizo::io::PngReadResult sheet =
      tizo::io::read_png_rgb(tizo::test::file_bytes(dir_ / "tizo-out" / "contact-sheet.png"), 4096, 4096);
  ASSERT_TRUE(sheet.ok());
  EXPECT_GT(sheet.width, 4 * 240u);
  EXPECT_TRUE(fs::exists(dir_ / "tizo-out" / "screen-020000.png"));
}

TEST_F(RunCommandTest, FlagsWinOverTheScenarioFile) {
  std::ofstream(dir_ / "game.json") << R"({"mode": "game", "seconds": 9, "seed": 3,
      "events": [{"at": "8", "action": "storage-on"}]})";
  const ToolRun run =
      tizo_sim({"run", "--scenario", "game.json", "--seconds", "8.5", "--event", "8200ms:unplug", "--out", "o"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("game"), std::string::npos);
  EXPECT_NE(run.out.find("seed 3"), std::string::npos);
  EXPECT_NE(run.out.find("console time   8.500 s"), std::string::npos) << run.out;
  const auto trace = run_test::read_jsonl(dir_ / "o" / "trace.jsonl");
  const auto events = of_type(trace, "event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["action"], "unplug");
  EXPECT_EQ(events[0]["t_us"], 8'200'000);
  EXPECT_EQ(of_type(trace, "command").at(0)["name"], "CMD_START_DETACH");
}

// The demo's events are the demo's: a run that chooses its mode or a game's
// load gets none of them, unless it names its own.
TEST_F(RunCommandTest, ARunThatChoosesItsModeIsPlain) {
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{"--mode", "game"}, {"--mode", "vsh"}, {"--mode", "game", "--game-load", "40"}}) {
    std::vector<std::string> args = {"run", "--seconds", "12", "--snapshot-every", "12s", "--out", "o"};
    args.insert(args.end(), flags.begin(), flags.end());
    const ToolRun run = tizo_sim(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(of_type(run_test::read_jsonl(dir_ / "o" / "trace.jsonl"), "event").empty())
        << testing::PrintToString(flags);
  }
  const ToolRun named = tizo_sim({"run", "--mode", "game", "--seconds", "12", "--snapshot-every", "12s", "--event",
                                  "11:storage-on", "--out", "o"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(of_type(run_test::read_jsonl(dir_ / "o" / "trace.jsonl"), "event").size(), 1u);
}

// A file's game load for the system menu is no error once --mode makes it a
// game, and --game-load wins over the file's; the summary and the trace's
// last line say what the game's main thread had.
TEST_F(RunCommandTest, AGameLoadFromTheFileOrTheFlagReachesTheGame) {
  std::ofstream(dir_ / "menu.json") << R"({"mode": "vsh", "seconds": 3, "events": [], "game_load": "20:40"})";
  struct Case {
    std::vector<std::string> flags;
    int32_t priority;
    double percent;
  };
  const Case cases[] = {{{"--mode", "game"}, 40, 20}, {{"--mode", "game", "--game-load", "50"}, 32, 50}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"run", "--scenario", "menu.json", "--out", "o"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const ToolRun run = tizo_sim(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("game    game_main        priority  " + std::to_string(c.priority)), std::string::npos)
        << run.out;
    const auto summary = of_type(run_test::read_jsonl(dir_ / "o" / "trace.jsonl"), "summary");
    ASSERT_EQ(summary.size(), 1u);
    bool found = false;
    for (const auto& t : summary[0]["threads"]) {
      if (t["name"] != "game_main") continue;
      found = true;
      EXPECT_EQ(t["priority"], c.priority);
      EXPECT_NEAR(t["cpu_percent"].get<double>(), c.percent, 0.5);
    }
    EXPECT_TRUE(found) << testing::PrintToString(c.flags);
  }
}

TEST_F(RunCommandTest, BadInputIsNamedAndNothingRuns) {
  std::ofstream(dir_ / "broken.json") << R"({"mode": "vsh", "events": [{"at": "1", "action": "jump"}]})";
  std::ofstream(dir_ / "not-json.json") << "mode = vsh";
  std::ofstream(dir_ / "menu-load.json") << R"({"mode": "vsh", "game_load": 60})";
  std::ofstream(dir_ / "empty.mjpeg") << "no pictures in here";
  fs::create_directories(dir_ / "no-jpegs");
  std::ofstream(dir_ / "lonely.prx") << "a module file without its tizo.elf";
  // Only a build with the emulated processor gets as far as the module's files.
  const bool emulated = sim::console_modules_available();
  const std::string no_processor = "lonely.prx: this build of the simulator has no emulated processor";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--event", "12:explode"}, "--event: event '12:explode': unknown action 'explode'"},
      {{"--event", "soon:storage-on"}, "--event: event 'soon:storage-on': malformed time 'soon'"},
      {{"--event", "storage-on"}, "--event: event 'storage-on': expected TIME:ACTION"},
      {{"--event", "1:read-fail:0"}, "--event: event '1:read-fail:0': action 'read-fail:0': expected read-fail:N"},
      {{"--seconds", "ten"}, "--seconds: malformed time 'ten'"},
      {{"--seconds", "0"}, "--seconds: the run must last longer than 0"},
      {{"--snapshot-every", "0ms"}, "--snapshot-every: '0ms' is shorter than the least interval, 1ms"},
      {{"--snapshot-every", "1us"}, "--snapshot-every: '1us' is shorter than the least interval, 1ms"},
      {{"--latency", "sceUsbStart"}, "--latency: latency 'sceUsbStart': expected CALL:US"},
      {{"--latency", "sceUsbStrat:10"}, "--latency: latency 'sceUsbStrat:10': unknown call"},
      {{"--latency", "sceUsbStart:-1"}, "--latency: latency 'sceUsbStart:-1': expected whole microseconds"},
      {{"--mode", "menu"}, "--mode: unknown mode 'menu'"},
      {{"--seed", "-4"}, "--seed: expected a whole number 0 or above, got '-4'"},
      {{"--clip", "missing.mjpeg"}, "--clip missing.mjpeg: no such file or folder"},
      // What the clip lacks depends on the build (the cross build reads
      // Motion-JPEG and JPEG files only); tests/hostio checks the words.
      {{"--clip", "empty.mjpeg"}, "--clip empty.mjpeg: "},
      {{"--clip", "no-jpegs"}, "--clip no-jpegs: no .jpg"},
      {{"--scenario", "missing.json"}, "--scenario missing.json: cannot be read"},
      {{"--scenario", "broken.json"}, "--scenario broken.json: events[0]: unknown action 'jump'"},
      {{"--scenario", "not-json.json"}, "--scenario not-json.json: not valid JSON"},
      {{"--plugin", "nowhere.so"}, "--plugin nowhere.so: no such plugin file"},
      // What would silently do nothing is refused too.
      {{"--seconds", "5", "--event", "9:storage-on"}, "--event 9:storage-on: comes after the run's end at 5 s"},
      {{"--video-scale", "2"}, "--video-scale: there is no --video to scale"},
      {{"--plugin", "lonely.prx"}, "--plugin " + (emulated ? "lonely.prx: no lonely.elf beside it" : no_processor)},
      {{"--plugin", "lonely.prx", "--client"},
       "--plugin " + (emulated ? "lonely.prx: the console's module carries no test client" : no_processor)},
      {{"--host-build", "--plugin", "lonely.prx"}, "--host-build: give either it or --plugin"},
      // The system menu runs no game, whose load could be set.
      {{"--game-load", "60"}, "--game-load 60: a game's load needs --mode game"},
      {{"--mode", "vsh", "--game-load", "60:16"}, "--game-load 60:16: a game's load needs --mode game"},
      {{"--scenario", "menu-load.json"}, "--scenario menu-load.json: game_load: a game's load needs --mode game"},
      {{"--mode", "game", "--game-load", "101"}, "--game-load: game load '101': expected PERCENT[:PRIORITY]"},
      {{"--mode", "game", "--game-load", "50:200"}, "--game-load: game load '50:200': priority '200'"},
      {{"--event", "9:start:camera_plugin_module@7"},
       "--event: event '9:start:camera_plugin_module@7': action 'start:camera_plugin_module@7': priority '7' is not "
       "a user thread's"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"run", "--out", "never"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = tizo_sim(args);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(c.args);
    EXPECT_NE(run.err.find("tizo-sim run: " + c.says), std::string::npos)
        << testing::PrintToString(c.args) << "\n" << run.err;
    EXPECT_EQ(run.out, "") << testing::PrintToString(c.args);
    EXPECT_FALSE(fs::exists(dir_ / "never")) << testing::PrintToString(c.args);
  }
  // An output folder that cannot be made is named too.
  std::ofstream(dir_ / "a-file") << "x";
  const ToolRun run = tizo_sim({"run", "--out", "a-file/out", "--seconds", "1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("tizo-sim run: --out a-file/out: cannot use it as the output folder"), std::string::npos)
      << run.err;
}

bool has_xvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

// With no display, SDL would fall back to a driver that draws nowhere and the
// run would go on in real time with nothing to see: it is refused first.
TEST_F(RunCommandTest, ALiveRunWithNoDisplayIsRefusedBeforeItRuns) {
  if (TIZO_SIM_EMULATED) GTEST_SKIP() << "the cross build has no window at all";
  // The window system's libraries keep a few allocations to the end, which
  // the leak checker of a sanitizer build would count against the refusal.
  const ToolRun run = tizo::test::run_tool(
      dir_, "env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "ASAN_OPTIONS=detect_leaks=0", TIZO_SIM_PATH, "run",
                    "--live", "--seconds", "1", "--out", "never"});
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.err.find("tizo-sim run: --live: "), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(dir_ / "never"));
}

// The live window on a virtual X screen: the screenshot shows the system
// menu's picture at twice its size with the camera and the red cross in its
// corner, the title says what is happening, and pressing Esc in the window
// ends the run with its outputs.
TEST_F(RunCommandTest, TheLiveWindowShowsTheScreenTwiceItsSizeAndEscEndsTheRun) {
  if (!has_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  // The window needs the host's display libraries; an emulated cross build
  // has only the console's CPU to prove, and would take minutes to get there.
  if (TIZO_SIM_EMULATED) GTEST_SKIP() << "the live window is not tried under an emulator";
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xdotool or ffmpeg is not installed";
  }
  // Within the X session: start the run, wait until the plugin has drawn for
  // a while (it starts 7 console seconds in; the snapshot at 8 s tells that
  // the run got there, however fast this build is), find the window, take a
  // screenshot, press Esc. The window is looked for only then: while SDL sets
  // up its renderer it may replace the window it first made, and a search
  // that meets the destroyed one fails with BadWindow. The window system's libraries keep a few allocations to the end,
  // which the leak checker of a sanitizer build would count against the run.
  // The host build keeps to the wall clock under the sanitizers on a busy
  // machine, where the emulated processor may fall behind it.
  std::ofstream(dir_ / "session.sh") << "set -e\n"
                                     << "ASAN_OPTIONS=detect_leaks=0 " << shell_quoted(TIZO_SIM_PATH)
                                     << " run --live --host-build --mode game --seconds 60 --out live > run.txt 2>&1 &\n"
                                        "pid=$!\n"
                                        "while [ ! -e live/screen-008000.png ]; do sleep 0.1; done\n"
                                        "window=$(xdotool search --sync --name 'tizo-sim run' | head -n 1)\n"
                                        "sleep 0.2\n"
                                        "ffmpeg -loglevel error -f x11grab -video_size 1024x768 -i \"$DISPLAY\" "
                                        "-frames:v 1 -y shot.png\n"
                                        "xdotool getwindowname \"$window\" > title.txt\n"
                                        "xdotool key --window \"$window\" Escape\n"
                                        "wait $pid\n"
                                        "echo \"exit $?\" >> run.txt\n";
  const std::string command = "cd " + shell_quoted(dir_.string()) +
                              " && timeout 60 xvfb-run -a -s '-screen 0 1024x768x24' bash session.sh "
                              ">session.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << tizo::test::file_text(dir_ / "session.txt")
                                             << tizo::test::file_text(dir_ / "run.txt");
  const std::string summary = tizo::test::file_text(dir_ / "run.txt");
  EXPECT_NE(summary.find("ended early by the viewer"), std::string::npos) << summary;
  EXPECT_NE(summary.find("exit 0"), std::string::npos) << summary;
  EXPECT_TRUE(fs::exists(dir_ / "live" / "contact-sheet.png"));
  EXPECT_FALSE(of_type(run_test::read_jsonl(dir_ / "live" / "trace.jsonl"), "frame").empty());
  // The title says what is happening: past 8 s of console time, the plugin
  // tracks at the camera's rate.
  const std::string title = tizo::test::file_text(dir_ / "title.txt");
  EXPECT_NE(title.find(" s console time - "), std::string::npos) << title;
  EXPECT_NE(title.find(" fps - tracking"), std::string::npos) << title;
  EXPECT_EQ(title.find(" 0 fps"), std::string::npos) << title;

  const tizo::io::PngReadResult shot =
      tizo::io::read_png_rgb(tizo::test::file_bytes(dir_ / "shot.png"), 1024, 768);
  ASSERT_TRUE(shot.ok());
  // The window is centred: 960x544 from (32, 112). Its corner holds the
  // camera, with the cross's red pixels, each screen pixel shown as 2x2.
  const auto pixel = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
    return std::array<uint8_t, 3>{p[0], p[1], p[2]};
  };
  const uint32_t x0 = 32, y0 = 112;
  size_t red = 0;
  bool doubled = true;
  for (uint32_t y = 0; y < 240; y += 2) {
    for (uint32_t x = 0; x < 320; x += 2) {
      const auto p = pixel(x0 + x, y0 + y);
      red += p == std::array<uint8_t, 3>{255, 0, 0} ? 1 : 0;
      doubled = doubled && p == pixel(x0 + x + 1, y0 + y) && p == pixel(x0 + x, y0 + y + 1);
    }
  }
  EXPECT_GT(red, 20u);
  EXPECT_TRUE(doubled);
  // Outside the window's corner: the game's sky, chequered field and sun.
  const auto sky = pixel(x0 + 2 * 300, y0 + 2 * 150);
  EXPECT_GT(sky[2], 200);
}

}  // namespace
