// A run of the plugin as the user describes it: where it runs (system menu or
// game), what the camera films, how long, the seed, and what happens when.
//
// Host code. Everything a user types goes through the parsers here; they never
// throw and return a message that names the bad input instead. Times are console
// microseconds counted from the plugin module's load.
//
// Texts accepted:
//   time      "12.5" or "12.5s" (seconds), "800ms", "250us"; a whole number of
//             microseconds, not negative
//   event     "TIME:ACTION"
//   action    one of the console model's events (sim/model/events.h):
//             NAME, NAME:N (N 1..1000000), NAME:MODULE_NAME (1..27
//             characters) or NAME:FORMAT:WIDTH (format 0..3, width 480..1024)
//             | NAME:none, as the event's kind takes; action_help() lists them
//   latency   "CALL:US", one of the console's slow calls and its latency in
//             microseconds
//   game load "PERCENT[:PRIORITY]": the game's main thread busy PERCENT
//             (0..100, an optional '%') of every display frame at PRIORITY
//             (8..119, decimal or 0x08..0x77; default 32); games only
//   priority  of a thread in the console's user range, 8..119 (0x08..0x77),
//             as after the '@' of "start:NAME@PRIORITY"
//   scenario  a JSON object {"mode": "vsh"|"game", "clip": PATH, "seconds": 20,
//             "seed": 1, "events": [{"at": "12.5", "action": "storage-on"}],
//             "latencies": {"sceUsbStart": 3000}, "game_load": "60:16"};
//             game_load also takes a bare percent (60); every key is optional,
//             unknown keys are refused, and a relative clip path is taken
//             from the scenario file's folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostio/result.h"
#include "sim/model/events.h"
#include "sim/model/system/game_threads.h"
#include "sim/model/system/mode.h"

namespace sim::run {

// A platform call's latency for this run, in place of the console's.
struct LatencySetting {
  std::string call;
  uint64_t us = 0;
};

struct ScheduledAction {
  uint64_t at_us = 0;
  Action action;
};

struct Scenario {
  Mode mode = Mode::vsh;
  std::string clip;  // empty: the sample camera clip
  uint64_t duration_us = 20'000'000;
  uint64_t seed = 1;
  std::vector<ScheduledAction> events;  // in the order given; the run sorts them by time
  std::vector<LatencySetting> latencies;  // applied in order over the console's
  // The game's load as the user set it; unset, a game runs at GameLoad's
  // defaults. Set in the system menu is an error, which check_game_load finds
  // once the command line and the file are merged (either may set the mode).
  std::optional<GameLoad> game_load;
};

// Parse results: the value, or a message that names the bad input.
using tizo::Result;

// A time or duration; a bare number is seconds.
Result<uint64_t> parse_time_us(std::string_view text);
Result<Mode> parse_mode(std::string_view text);
Result<Action> parse_action(std::string_view text);
Result<ScheduledAction> parse_event(std::string_view text);
Result<LatencySetting> parse_latency(std::string_view text);
// The calls whose latency a scenario may set, with the console's, for help
// and messages: "sceUtilityLoadUsbModule (40000 us), ...".
std::string latency_calls();
Result<int32_t> parse_priority(std::string_view text);
Result<GameLoad> parse_game_load(std::string_view text);
// Whether the scenario's game load fits its mode; a failure says why not,
// naming where the load came from (what: "--game-load 60" or "game_load").
Result<void> check_game_load(const Scenario& scenario, const std::string& what);
// A scenario from JSON text; base_dir resolves a relative clip path.
Result<Scenario> parse_scenario_json(std::string_view json, const std::string& base_dir);
// A scenario from a file; messages start with the file's path.
Result<Scenario> load_scenario_file(const std::string& path);

// Every action, one a line ("  read-fail:N   the next N frame reads fail..."),
// for the help of the commands that take them.
std::string action_help();

// The built-in demo: the system menu, the sample camera clip, storage mode on
// at 11 s and off at 14 s, the camera application starting at 18 s, 20 s in all.
Scenario demo_scenario();

}  // namespace sim::run
