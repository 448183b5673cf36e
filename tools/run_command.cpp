// `tizo-sim run`: the whole plugin on a simulated console, from the module's
// load to the end of a scenario, with its trace, screen snapshots and a
// contact sheet written to an output folder and a summary printed on stdout
// (run_summary.h).
//
// With no --scenario, --event, --mode or --game-load it runs the built-in
// demo's events (storage mode on at 11 s and off at 14 s, the camera
// application at 18 s); a run that chooses its mode is a plain one.
// Options given on the command line win over the scenario file; --event
// options replace the file's events. Every input is checked before anything
// runs: a bad one is named on stderr and the exit status is 2.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostio/camera_frames.h"
#include "sim/harness/run/outputs.h"
#include "sim/harness/run/runner.h"
#include "sim/harness/run/scenario.h"
#include "tools/camera_input.h"
#include "tools/clip_input.h"
#include "tools/commands.h"
#include "tools/live_view.h"
#include "tools/run_summary.h"
#include "tools/video_recording.h"

namespace tizo::tools {

namespace {

using tizo::Result;

// This prefix begins every message this command prints to stderr.
constexpr const char* kName = "tizo-sim run";
// The least snapshot interval is 1 ms, in console microseconds; run_run refuses anything shorter.
constexpr uint64_t kMinSnapshotEveryUs = 1000;

// Holds the option values as CLI11 fills them. Times, seed and events stay text so that
// build_scenario and run_run can parse them and name the option in any error; an empty string
// means "not given".
struct RunArgs {
  std::string mode;
  std::string clip;
  bool clip_as_is = false;
  double clip_fps = 0;  // 0: not given
  std::string camera;
  // This is the FFmpeg input name used for --camera; help shows it as the default.
  std::string camera_format = "video4linux2";
  std::string video;
  uint32_t video_scale = 1;
  // This is set by the --video-scale option's each() callback, because video_scale's default of 1
  // cannot tell "given" from "not given".
  bool video_scale_given = false;
  std::string seconds;
  std::vector<std::string> events;
  std::vector<std::string> latencies;
  std::string game_load;
  std::string scenario;
  std::string seed;
  std::string out = "tizo-out";
  bool realtime = false;
  // run_run parses this with parse_time_us; the default is one console second.
  std::string snapshot_every = "1s";
  bool live = false;
  bool client = false;
  bool host_build = false;
  std::string plugin;
};

// A progress line on a terminal, rewritten at most five times a second.
class Progress : public sim::run::RunObserver {
 public:
  explicit Progress(uint64_t end_us) : end_us_(end_us) {}
  void on_frame(const sim::run::FrameRecord& /*frame*/) override { ++frames_; }
  // The wall clock limits redraws to one per 200 ms, so at most five a second. The leading "\r"
  // returns to the start of the line, so each redraw covers the last one.
  void on_tick(uint64_t t_us) override {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    std::fprintf(stderr, "\r%s: %7.2f s of %.2f s, %llu frames ", kName, static_cast<double>(t_us) / 1e6,
                 static_cast<double>(end_us_) / 1e6, static_cast<unsigned long long>(frames_));
    shown_ = true;
  }
  void on_end(const sim::run::RunSummary& /*summary*/) override {
    // "\r\033[K" clears the progress line so the summary starts on a clean line. Nothing is
    // cleared if no line was ever drawn.
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  uint64_t end_us_;
  uint64_t frames_ = 0;
  bool shown_ = false;
  // The default epoch lets the first tick draw at once.
  std::chrono::steady_clock::time_point last_{};
};

// Prints the message under the command's name and returns kExitUsage, the status for a bad input.
int usage_error(const std::string& message) {
  std::cerr << kName << ": " << message << "\n";
  return kExitUsage;
}

// The scenario the options describe, or a message naming the bad one.
Result<sim::run::Scenario> build_scenario(const RunArgs& args) {
  using Built = Result<sim::run::Scenario>;
  // Layers are applied in order: the demo, then the scenario file, then each command-line option
  // on top. This is why the command line wins over the file.
  sim::run::Scenario scenario = sim::run::demo_scenario();
  if (!args.scenario.empty()) {
    Result loaded = sim::run::load_scenario_file(args.scenario);
    if (!loaded.ok()) return Built{std::nullopt, "--scenario " + loaded.error};
    scenario = *loaded.value;
  }
  if (!args.mode.empty()) {
    const auto mode = sim::run::parse_mode(args.mode);
    if (!mode.ok()) return Built{std::nullopt, "--mode: " + mode.error};
    scenario.mode = *mode.value;
  }
  // The demo's events belong to the demo; a run that chooses its mode or a
  // game's load is plain unless it names events.
  if (args.scenario.empty() && (!args.mode.empty() || !args.game_load.empty())) scenario.events.clear();
  if (!args.clip.empty()) scenario.clip = args.clip;
  if (!args.seconds.empty()) {
    const auto seconds = sim::run::parse_time_us(args.seconds);
    if (!seconds.ok()) return Built{std::nullopt, "--seconds: " + seconds.error};
    // A run of zero length is refused; parse_time_us has already rejected malformed text.
    if (*seconds.value == 0) return Built{std::nullopt, "--seconds: the run must last longer than 0"};
    scenario.duration_us = *seconds.value;
  }
  if (!args.seed.empty()) {
    const char* end = args.seed.data() + args.seed.size();
    // Parses straight into scenario.seed. A sign, an overflow or trailing text such as "12x"
    // fails: the last case leaves stop short of end.
    const auto [stop, ec] = std::from_chars(args.seed.data(), end, scenario.seed);
    if (ec != std::errc() || stop != end) {
      return Built{std::nullopt, "--seed: expected a whole number 0 or above, got '" + args.seed + "'"};
    }
  }
  if (!args.events.empty()) {
    scenario.events.clear();
    for (const std::string& text : args.events) {
      const auto event = sim::run::parse_event(text);
      if (!event.ok()) return Built{std::nullopt, "--event: " + event.error};
      // An action after the run's end would never happen.
      if (event.value->at_us > scenario.duration_us) {
        char end[32];
        // %g prints 20 s rather than 20.000000 s.
        std::snprintf(end, sizeof end, "%g s", static_cast<double>(scenario.duration_us) / 1e6);
        return Built{std::nullopt, "--event " + text + ": comes after the run's end at " + std::string(end)};
      }
      scenario.events.push_back(*event.value);
    }
  }
  // Each latency is appended after any from the scenario file.
  for (const std::string& text : args.latencies) {
    const auto latency = sim::run::parse_latency(text);
    if (!latency.ok()) return Built{std::nullopt, "--latency: " + latency.error};
    scenario.latencies.push_back(*latency.value);
  }
  // This label names where the game load came from in check_game_load's error: the scenario file
  // by default, or the --game-load text when that option is given.
  std::string load_from = "--scenario " + args.scenario + ": game_load";
  if (!args.game_load.empty()) {
    const auto load = sim::run::parse_game_load(args.game_load);
    if (!load.ok()) return Built{std::nullopt, "--game-load: " + load.error};
    scenario.game_load = *load.value;
    load_from = "--game-load " + args.game_load;
  }
  // The check runs on the fully merged scenario, so it sees the final mode as well as the final
  // load.
  const Result<void> fits = sim::run::check_game_load(scenario, load_from);
  if (!fits.ok()) return Built{std::nullopt, fits.error};
  return Built{scenario, {}};
}

int run_run(const RunArgs& args) {
  // What the user waits for: reading the clip and setting up count too.
  const auto started = std::chrono::steady_clock::now();
  // This pairing is checked before anything is parsed or opened.
  if (args.video_scale_given && args.video.empty()) return usage_error("--video-scale: there is no --video to scale");
  const Result<sim::run::Scenario> built = build_scenario(args);
  if (!built.ok()) return usage_error(built.error);
  sim::run::Scenario scenario = *built.value;

  const auto every = sim::run::parse_time_us(args.snapshot_every);
  if (!every.ok()) return usage_error("--snapshot-every: " + every.error);
  // Snapshots are named by their console millisecond, so a shorter interval
  // would write one file over and over.
  if (*every.value < kMinSnapshotEveryUs) {
    return usage_error("--snapshot-every: '" + args.snapshot_every + "' is shorter than the least interval, 1ms");
  }

  std::unique_ptr<sim::FrameSource> clip;
  bool clip_untimed = false;
  CameraInput* camera = nullptr;
  // A camera and a clip exclude each other. The raw camera pointer is kept for save() after the
  // run, while ownership moves into clip and then into the run. scenario.clip takes the device
  // path so the summary names it.
  if (!args.camera.empty()) {
    if (!args.clip.empty() || args.clip_as_is) return usage_error("--camera: give either a camera or a clip");
    if (args.clip_fps != 0) return usage_error("--clip-fps: a camera delivers at its own rate");
    tizo::Result<std::unique_ptr<CameraInput>> opened_camera = CameraInput::open(args.camera, args.camera_format);
    if (!opened_camera.ok()) return usage_error("--camera " + opened_camera.error);
    camera = opened_camera.value->get();
    scenario.clip = args.camera;
    clip = std::move(*opened_camera.value);
  } else {
    // With no clip from the options or the file, the default clip is used.
    if (scenario.clip.empty()) scenario.clip = sim::run::default_clip_path();
    tizo::Result<std::unique_ptr<sim::FrameSource>> opened_clip =
        open_clip(scenario.clip, args.clip_as_is, args.clip_fps, &clip_untimed);
    if (!opened_clip.ok()) return usage_error("--clip " + opened_clip.error);
    clip = std::move(*opened_clip.value);
    // open_clip reports through clip_untimed whether the clip lacks its own picture times;
    // --clip-fps is accepted only for such a clip.
    if (args.clip_fps != 0 && !clip_untimed) {
      return usage_error("--clip-fps: " + scenario.clip + " keeps the times of its pictures, which it plays at");
    }
  }

  sim::run::RunSettings settings;
  // --host-build and --plugin cannot be combined; the path is then chosen from the options, and
  // the plugin is checked for loading before anything else is opened.
  if (args.host_build && !args.plugin.empty()) return usage_error("--host-build: give either it or --plugin");
  settings.plugin_path = sim::run::chosen_plugin_path(args.plugin, args.host_build, args.client);
  if (const tizo::Result<void> loadable = sim::run::check_plugin(settings.plugin_path, args.client);
      !loadable.ok()) {
    return usage_error("--plugin " + loadable.error);
  }
  settings.client = args.client;
  // A camera films the present: the console keeps to the wall clock.
  settings.realtime = args.realtime || args.live || camera != nullptr;
  settings.snapshot_every_us = *every.value;

  // The window, the output folder and the video file are all opened before the run is built. Any
  // failure returns the usage status with nothing run, and a missing display fails before the
  // output folder is touched.
  std::unique_ptr<LiveView> live;
  if (args.live) {
    live = std::make_unique<LiveView>();
    const tizo::Result<void> shown = live->open();
    if (!shown.ok()) return usage_error("--live: " + shown.error);
  }
  sim::run::RunOutputs outputs(args.out);
  const tizo::Result<void> opened = outputs.open();
  if (!opened.ok()) return usage_error("--out " + opened.error);
  // The recording is built even without --video, because its written() is checked at the end in
  // every case.
  VideoRecording video;
  if (!args.video.empty()) {
    const tizo::Result<void> recording = video.open(args.video, args.video_scale);
    if (!recording.ok()) return usage_error("--video " + recording.error);
  }

  sim::run::Run run(scenario, settings, std::move(clip));
  CommandTally tally;
  Refusals refusals;
  Progress progress(scenario.duration_us);
  run.add_observer(&outputs);
  run.add_observer(&tally);
  run.add_observer(&refusals);
  if (!args.video.empty()) run.add_observer(&video);
  // With stderr redirected, no progress lines are written into the file.
  if (isatty(STDERR_FILENO) == 1) run.add_observer(&progress);
  // LiveView does nothing until attach() gives it the run, so attaching comes before it starts
  // observing.
  if (live != nullptr) {
    live->attach(run);
    run.add_observer(live.get());
  }
  // Returns when the scenario's time is reached, or after the live window asks the run to stop.
  const sim::run::RunSummary summary = run.run();
  // A camera's frames are saved to DIR/camera.mjpeg once the run is over.
  const tizo::Result<void> camera_saved =
      camera != nullptr ? camera->save((outputs.dir() / "camera.mjpeg").string()) : tizo::success();
  const double waited_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The summary's rate is the given --clip-fps, or otherwise the camera's.
  const double clip_fps = args.clip_fps != 0 ? args.clip_fps : double{io::kCameraFps};
  print_run_summary(SummaryFacts{scenario, run.clip(), summary, tally, refusals, outputs,
                                 args.video.empty() ? nullptr : &video, args.video, camera, settings.plugin_path,
                                 clip_untimed, clip_fps, args.client, waited_s});
  // The summary is printed first. The first failed write among the outputs, the video and the
  // camera file is then reported, and the status is the usage one.
  for (const tizo::Result<void>* written : {&outputs.written(), &video.written(), &camera_saved}) {
    if (!written->ok()) {
      std::cerr << kName << ": " << written->error << "\n";
      return kExitUsage;
    }
  }
  return kExitOk;
}

}  // namespace

Command add_run_command(CLI::App& program) {
  // Shared ownership keeps RunArgs alive for the options that write into it and for the run
  // lambda, long after this function returns.
  auto args = std::make_shared<RunArgs>();
  CLI::App* app = program.add_subcommand(
      "run",
      "Load the plugin into a simulated console and run it on a camera clip. Writes DIR/trace.jsonl, "
      "DIR/screen-NNNNNN.png snapshots (NNNNNN: console milliseconds), DIR/contact-sheet.png and "
      "DIR/timeline.png (with its data in DIR/timeline.json), and prints a summary. With no --scenario, "
      "--event, --mode or --game-load it runs the demo: storage mode on at 11 s and off at 14 s, "
      "the camera application starting at 18 s. Exit status 2 for a bad option, clip or scenario file.");
  app->add_option("--mode", args->mode, "vsh (the system menu, the default) or game")->type_name("vsh|game");
  app->add_option("--clip", args->clip,
                  "any video FFmpeg reads (mp4, mkv, webm, mov, avi, a raw Motion-JPEG stream) or a folder of "
                  "JPEG or PNG files, turned into what the camera delivers: 160x120 at 30 frames a second "
                  "(default: the sample camera clip)")
      ->type_name("PATH");
  app->add_option("--clip-fps", args->clip_fps,
                  "the rate of a clip whose pictures keep no times of their own (a raw Motion-JPEG stream, a "
                  "folder of pictures): pictures a second (default: the camera's 30)")
      ->check(CLI::Range(1.0, 240.0))
      ->type_name("FPS");
  app->add_flag("--clip-as-is", args->clip_as_is,
                "give the clip's JPEG images (a Motion-JPEG stream or a folder of JPEG files) to the camera as "
                "they are, to test the console's decoder on frames it refuses");
  app->add_option("--camera", args->camera,
                  "a V4L2 webcam as the camera, at 160x120 when it offers that (scaled otherwise); implies "
                  "--realtime and saves what it delivered to DIR/camera.mjpeg, which --clip replays")
      ->type_name("/dev/videoN");
  app->add_option("--camera-format", args->camera_format,
                  "the FFmpeg input that reads --camera; a file's format (e.g. matroska) lets a file stand in for "
                  "a webcam")
      ->type_name("NAME")
      ->capture_default_str();
  app->add_option("--video", args->video,
                  "record the screen at 30 frames per console second into FILE.mp4 (H.264) or FILE.webm (VP9)")
      ->type_name("FILE");
  // The each() callback fires only when the option appears on the command line, which is how an
  // explicit 1 is told from the default.
  app->add_option("--video-scale", args->video_scale, "the video's size: 1 (480x272) or 2 (960x544); needs --video")
      ->check(CLI::IsMember({1u, 2u}))
      ->each([args](const std::string&) { args->video_scale_given = true; })
      ->capture_default_str();
  app->add_option("--seconds", args->seconds, "console time to run, from the module's load (default 20)")
      ->type_name("N");
  app->add_option("--event", args->events,
                  "an action at a console time, repeatable; replaces the scenario's events. TIME is seconds "
                  "(12.5) or has a unit (800ms, 250us). ACTION: one of the actions listed below")
      ->type_name("TIME:ACTION");
  app->add_option("--latency", args->latencies,
                  "a slow platform call's latency in console microseconds, repeatable; it takes the place of the "
                  "scenario file's and the console's for that call. CALL, with the console's latency: " +
                      sim::run::latency_calls())
      ->type_name("CALL:US");
  app->add_option("--game-load", args->game_load,
                  "in a game: its main thread's share of every display frame and its priority (default 30:32; "
                  "PRIORITY 8..119, more urgent the lower); refused in the system menu")
      ->type_name("PERCENT[:PRIORITY]");
  app->footer("Actions:\n" + sim::run::action_help());
  app->add_option("--scenario", args->scenario,
                  "a JSON file: {\"mode\": \"vsh\", \"clip\": PATH, \"seconds\": 20, \"seed\": 1, "
                  "\"events\": [{\"at\": \"12.5\", \"action\": \"storage-on\"}], "
                  "\"latencies\": {\"sceUsbStart\": 3000}, \"game_load\": \"60:32\"}")
      ->type_name("FILE.json");
  app->add_option("--seed", args->seed, "the seed of every random choice of the console (default 1)")
      ->type_name("N");
  // capture_default_str shows "tizo-out" as the default in the help.
  app->add_option("--out", args->out, "the output folder; screen-*.png pictures of an earlier run in it are removed")->type_name("DIR")->capture_default_str();
  app->add_flag("--realtime", args->realtime, "pace console time to the wall clock");
  app->add_option("--snapshot-every", args->snapshot_every, "console time between screen snapshots, 1ms or more")
      ->type_name("DURATION")
      ->capture_default_str();
  app->add_flag("--live", args->live,
                "show the screen in a window, twice its size, in real time; closing it (or Esc) ends the run");
  app->add_flag("--client", args->client,
                "run an in-process client of the tracker that takes every frame through the frame hand-off");
  app->add_flag("--host-build", args->host_build,
                "run the plugin built for this PC (tizo.so) instead of tizo.prx on the emulated processor: faster, "
                "under the sanitizers where tizo-sim has them, its console time from its routines' measured costs");
  app->add_option("--plugin", args->plugin, sim::run::kPluginOptionHelp)
      ->type_name("PATH");
  // main calls run only for the subcommand that was parsed.
  return Command{app, [args] { return run_run(*args); }};
}

}  // namespace tizo::tools
