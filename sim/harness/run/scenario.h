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
//   action    storage-on | storage-off | start:MODULE_NAME | unplug | plug |
//             read-fail:N | setup-fail:N | start-fail:N | activate-fail:N |
//             corrupt:N | truncate:N | oversize:N |
//             display:FORMAT:WIDTH (format 0..3, width 480..1024) | display:none
//   scenario  a JSON object {"mode": "vsh"|"game", "clip": PATH, "seconds": 20,
//             "seed": 1, "events": [{"at": "12.5", "action": "storage-on"}]};
//             every key is optional, unknown keys are refused, and a relative
//             clip path is taken from the scenario file's folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/model/system/mode.h"

namespace sim::run {

enum class ActionKind : uint8_t {
  storage_on,
  storage_off,
  start_module,
  unplug,
  plug,
  read_fail,
  setup_fail,
  start_fail,
  activate_fail,
  corrupt,
  truncate,
  oversize,
  display_mode,
  display_none,
};

struct Action {
  ActionKind kind = ActionKind::storage_on;
  uint32_t count = 0;      // the fault actions: how many calls or frames
  std::string module;      // start_module: the module's name
  int32_t format = 3;      // display_mode: the pixel format
  int32_t width = 512;     // display_mode: the buffer width in pixels

  // The action as the user writes it, e.g. "read-fail:3".
  std::string text() const;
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
};

// A parse result: the value, or a message that names the input.
template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;

  bool ok() const { return value.has_value(); }
};

// A time or duration; a bare number is seconds.
Parsed<uint64_t> parse_time_us(std::string_view text);
Parsed<Mode> parse_mode(std::string_view text);
Parsed<Action> parse_action(std::string_view text);
Parsed<ScheduledAction> parse_event(std::string_view text);
// A scenario from JSON text; base_dir resolves a relative clip path.
Parsed<Scenario> parse_scenario_json(std::string_view json, const std::string& base_dir);
// A scenario from a file; messages start with the file's path.
Parsed<Scenario> load_scenario_file(const std::string& path);

// The built-in demo: the system menu, the sample camera clip, storage mode on
// at 11 s and off at 14 s, the camera application starting at 18 s, 20 s in all.
Scenario demo_scenario();

}  // namespace sim::run
