// `tizo-sim fuzz`: randomized runs of the whole plugin, one seed each, with
// the plugin's invariants checked all along.
//
// Each seed makes its own case (sim/fuzz/random_scenario.h): mode, rates of
// every kind of trouble, latencies, jitter and the events, and where threads
// preempt one another inside the plugin's code (sim/fuzz/checked_run.h). The
// first line of a seed is "SEED=S" with what the seed chose; a failed
// invariant prints "FAIL seed=S invariant=NAME t_us=T build=\"...\"", what was
// seen, and the command that replays exactly that case in that build. The
// last line sums up the seeds, the console time, the faults injected and the
// failures. --call-trace FILE keeps every seed's platform calls. Exit status
// 0 when every seed held, 1 when one failed, 2 for a bad option.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "sim/harness/fuzz/checked_run.h"
#include "sim/harness/fuzz/random_scenario.h"
#include "sim/harness/run/runner.h"
#include "sim/harness/run/scenario.h"
#include "tools/commands.h"

namespace tizo::tools {

namespace {

// Prefix of every message this command prints.
constexpr const char* kName = "tizo-sim fuzz";
// Kept apart from kExitUsage (2): 1 means an invariant failed or the call trace could not be
// written.
constexpr int kExitFailed = 1;

// Numbers are held as text and parsed in run_fuzz, so an error can quote the option and the bad
// text.
struct FuzzArgs {
  std::string seeds = "100";
  std::string first = "1";
  std::string seconds = "10";
  std::string clip;
  std::string plugin;
  bool host_build = false;
  std::string call_trace;
  bool show_events = false;
};

int usage_error(const std::string& message) {
  std::cerr << kName << ": " << message << "\n";
  return kExitUsage;
}

// A whole number, all of the text, within [min, max].
bool parse_count(const std::string& text, uint64_t min, uint64_t max, uint64_t* value) {
  // from_chars must consume the whole text. Empty text, trailing characters ("12x" stops at x),
  // overflow and out-of-range values all fail.
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && !text.empty() && *value >= min && *value <= max;
}

int run_fuzz(const FuzzArgs& args) {
  uint64_t seeds = 0;
  uint64_t first = 0;
  if (!parse_count(args.seeds, 1, UINT64_MAX, &seeds)) {
    return usage_error("--seeds: expected a whole number 1 or above, got '" + args.seeds + "'");
  }
  // The upper bound keeps first + seeds from overflowing in the loop; with 100 seeds, first may be
  // at most UINT64_MAX - 100.
  if (!parse_count(args.first, 0, UINT64_MAX - seeds, &first)) {
    return usage_error("--first: expected a whole number 0 or above, got '" + args.first + "'");
  }
  const auto duration = sim::run::parse_time_us(args.seconds);
  if (!duration.ok()) return usage_error("--seconds: " + duration.error);
  // The lower bound comes from sim::fuzz, and the message gives it in whole seconds.
  if (*duration.value < sim::fuzz::kMinDurationUs) {
    return usage_error("--seconds: '" + args.seconds + "' is too short; a run lasts at least " +
                       std::to_string(sim::fuzz::kMinDurationUs / 1'000'000) +
                       " s, since the plugin starts tracking about 7 s after its load and faults end " +
                       "1.5 s before the end");
  }

  const std::string clip_path = args.clip.empty() ? sim::run::default_clip_path() : args.clip;
  // The clip is opened once, and every seed runs on the same source.
  const tizo::Result<std::unique_ptr<sim::FrameSource>> opened = sim::FrameSource::open(clip_path);
  if (!opened.ok()) return usage_error("--clip " + opened.error);
  const std::unique_ptr<sim::FrameSource>& clip = *opened.value;
  if (args.host_build && !args.plugin.empty()) return usage_error("--host-build: give either it or --plugin");
  const std::string plugin = sim::run::chosen_plugin_path(args.plugin, args.host_build);
  // The plugin is checked before any seed runs, so a bad path is a usage error and not a row of
  // failures.
  if (const tizo::Result<void> loadable = sim::run::check_plugin(plugin, false); !loadable.ok()) {
    return usage_error("--plugin " + loadable.error);
  }
  // The replay line names the same plugin.
  const std::string plugin_option = !args.plugin.empty() ? " --plugin " + args.plugin
                                    : args.host_build    ? std::string(" --host-build")
                                                         : std::string();

  // Whether this stream is open later decides whether any calls are collected at all.
  std::ofstream call_trace;
  if (!args.call_trace.empty()) {
    call_trace.open(args.call_trace, std::ios::trunc);
    if (!call_trace) return usage_error("--call-trace " + args.call_trace + ": cannot be written");
  }

  std::printf("%s: plugin %s\n", kName, sim::run::describe_plugin(plugin).c_str());
  const auto wall_start = std::chrono::steady_clock::now();
  uint64_t console_us = 0;
  uint64_t faults = 0;
  uint64_t failures = 0;
  // Runs seeds first through first + seeds - 1: --first 5 --seeds 3 runs 5, 6 and 7.
  for (uint64_t seed = first; seed < first + seeds; ++seed) {
    // The case depends only on the seed and the duration, which is why the replay line repeats
    // both.
    const sim::fuzz::FuzzCase c = sim::fuzz::random_case(seed, *duration.value);
    const uint64_t early_wake_mean = sim::fuzz::early_wake_mean_checkpoints(c);
    // A mean of zero prints as off; otherwise the value is printed with a cp suffix.
    const std::string early_wake = early_wake_mean == 0 ? "off" : std::to_string(early_wake_mean) + "cp";
    std::printf("SEED=%llu %s early-wake=%s\n", static_cast<unsigned long long>(seed),
                sim::fuzz::describe(c).c_str(), early_wake.c_str());
    if (args.show_events) {
      // Each event is printed as its time and action text, ready for tizo-sim run --event.
      for (const sim::run::ScheduledAction& event : c.scenario.events) {
        std::printf("  --event %lluus:%s\n", static_cast<unsigned long long>(event.at_us), event.action.text().c_str());
      }
    }
    // Flushed so the SEED line reaches the output before the run starts.
    std::fflush(stdout);
    std::string calls;
    const sim::fuzz::CheckedResult result =
        sim::fuzz::run_checked(c, *clip, plugin, call_trace.is_open() ? &calls : nullptr);
    if (call_trace.is_open()) {
      call_trace << "SEED=" << seed << "\n" << calls;
      // A failed trace write stops at once with status 1, skipping the remaining seeds and the
      // summary.
      if (!call_trace) {
        std::fprintf(stderr, "%s: --call-trace %s: write failed\n", kName, args.call_trace.c_str());
        return kExitFailed;
      }
    }
    // Totals include the failed seeds as well.
    console_us += result.console_us;
    faults += result.faults;
    // A failure is counted and reported, but the remaining seeds still run.
    if (result.failure) {
      ++failures;
      std::printf("FAIL seed=%llu invariant=%s t_us=%llu build=\"%s\": %s\n", static_cast<unsigned long long>(seed),
                  result.failure->name.c_str(), static_cast<unsigned long long>(result.failure->t_us),
                  TIZO_BUILD_DESCRIPTION, result.failure->detail.c_str());
      // --clip is added only when it was given, so the replay line keeps the default clip; the
      // plugin option repeats the same choice.
      std::printf("  replay with that build: tizo-sim fuzz --first %llu --seeds 1 --seconds %s%s%s%s\n",
                  static_cast<unsigned long long>(seed), args.seconds.c_str(),
                  args.clip.empty() ? "" : " --clip ", args.clip.c_str(), plugin_option.c_str());
      std::fflush(stdout);
    }
  }
  // Wall time comes from steady_clock, so clock changes during the run do not affect it.
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  std::printf("%s: seeds %llu, console %.1f s, faults injected %llu, failures %llu, wall %.1f s\n", kName,
              static_cast<unsigned long long>(seeds), static_cast<double>(console_us) / 1e6,
              static_cast<unsigned long long>(faults), static_cast<unsigned long long>(failures), wall_s);
  // Any failed seed makes the exit status 1.
  return failures > 0 ? kExitFailed : kExitOk;
}

}  // namespace

Command add_fuzz_command(CLI::App& program) {
  // Shared so that the run lambda keeps the fields alive after this function returns; CLI11 fills
  // them in while parsing.
  auto args = std::make_shared<FuzzArgs>();
  CLI::App* app = program.add_subcommand(
      "fuzz",
      "Run the plugin on randomized scenarios, one per seed: every event the simulated console offers (storage "
      "mode, starting modules, the faults of every device, display changes), random latencies and jitter, and "
      "where threads preempt one another inside the plugin's code, with the plugin's invariants checked all "
      "along. Exit status 1 if an invariant failed, 2 for a bad option.");
  // capture_default_str shows the default text in the help output.
  app->add_option("--seeds", args->seeds, "how many seeds to run")->type_name("N")->capture_default_str();
  app->add_option("--first", args->first, "the first seed")->type_name("S")->capture_default_str();
  app->add_option("--seconds", args->seconds, "console time of each run, 9 s or more (seconds, or with a unit)")
      ->type_name("T")
      ->capture_default_str();
  app->add_option("--clip", args->clip,
                  "a raw Motion-JPEG stream or a folder of JPEG files (default: the sample camera clip)")
      ->type_name("PATH");
  app->add_flag("--host-build", args->host_build,
                "fuzz the plugin built for this PC (tizo.so) instead of tizo.prx on the emulated processor: faster, "
                "and under the sanitizers where tizo-sim has them");
  app->add_option("--plugin", args->plugin, sim::run::kPluginOptionHelp)
      ->type_name("PATH");
  app->add_option("--call-trace", args->call_trace,
                  "write every seed's platform calls to FILE, one a line under its SEED line (the same seed "
                  "and build give the same file)")
      ->type_name("FILE");
  app->add_flag("--show-events", args->show_events,
                "print each seed's events under its SEED line, in the form tizo-sim run --event takes");
  return Command{app, [args] { return run_fuzz(*args); }};
}

}  // namespace tizo::tools
