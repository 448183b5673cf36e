/*
 * Turns what a user types, on the command line or in a JSON scenario file, into the checked values
 * a run uses: times, modes, actions, events, latencies, thread priorities and a game's load. Every
 * parser returns a Result whose failure quotes the bad text. Outer parsers call inner ones and
 * prefix their messages, so an error reads outward from the file path through the key to the text:
 * parse_scenario_json calls json_event, which calls json_time and parse_action, which calls
 * parse_priority or parse_display. Numbers must be bare digits before std::from_chars reads them,
 * so signs, spaces and trailing text are refused. The tables of event kinds and console latencies
 * feed both the parsers and the help texts.
 */
#include "sim/harness/run/scenario.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/display.h"
#include "platform/loadcore.h"
#include "platform/threadman.h"
#include "sim/model/devices/latencies.h"

namespace sim::run {

namespace {

// Upper bound for an action's count N; parse_count refuses 0 and anything above this.
constexpr uint32_t kMaxCount = 1'000'000;
// A module name longer than the console keeps would be cut and then match a
// name the user did not write.
constexpr size_t kMaxModuleName = kModuleNameMax;
// Inclusive range of a display buffer's width in pixels, which parse_display enforces.
constexpr int32_t kMinDisplayWidth = 480;
constexpr int32_t kMaxDisplayWidth = 1024;
// A minute for one call is far past anything the console does.
constexpr uint64_t kMaxLatencyUs = 60'000'000;
// A game load is a percent of a display frame, so 100 is the whole frame.
constexpr uint32_t kMaxLoadPercent = 100;
// Ten years of console time; anything longer is a typing error.
constexpr uint64_t kMaxTimeUs = 10ull * 365 * 24 * 3600 * 1'000'000;

// Shorthands for tizo's failure and success, so each parser names its result type once.
template <class T>
Result<T> fail(std::string message) {
  return tizo::failure<T>(std::move(message));
}

template <class T>
Result<T> good(T value) {
  return tizo::success<T>(std::move(value));
}

// Wraps text in single quotes for messages, so an empty input or one holding spaces stays visible.
std::string in_quotes(std::string_view text) { return "'" + std::string(text) + "'"; }

// True for an empty string, so callers test emptiness themselves. It refuses '-', which from_chars
// would otherwise read into a signed type.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads N for a count action: bare digits only, the whole text consumed, 1..kMaxCount. "0", "+3",
// "3x" and "5000000" all give nullopt, and a value past uint32_t shows as from_chars's error code.
std::optional<uint32_t> parse_count(std::string_view text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || !all_digits(text) || ec != std::errc() || stop != end) return std::nullopt;
  if (value == 0 || value > kMaxCount) return std::nullopt;
  return value;
}

// Like parse_count but with no range: all_digits keeps it non-negative, values past INT32_MAX fail
// through from_chars's error code, and callers check the range.
std::optional<int32_t> parse_int(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || !all_digits(text) || ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Reads the text after "NAME:" of a display action: "none", or FORMAT and WIDTH split at the first
// colon. "3:512" gives format 3 and width 512. "3" alone has no width, and "3:512:1" leaves
// "512:1", which fails all_digits; both get the usage message. The kind's name comes from
// action.kind, which parse_action has already set.
Result<Action> parse_display(std::string_view whole, std::string_view rest, Action action) {
  if (rest == "none") {
    action.display_none = true;
    return good(action);
  }
  const size_t colon = rest.find(':');
  const std::string name = action.kind->name;
  const std::optional<int32_t> format = parse_int(rest.substr(0, colon));
  const std::optional<int32_t> width =
      colon == std::string_view::npos ? std::nullopt : parse_int(rest.substr(colon + 1));
  if (!format.has_value() || !width.has_value()) {
    return fail<Action>("action " + in_quotes(whole) + ": expected " + name + ":FORMAT:WIDTH or " + name + ":none");
  }
  action.format = format.value();
  action.width = width.value();
  // parse_int yields no negatives, so only the upper bound needs a test here.
  if (action.format > kPixelFormat8888) {
    return fail<Action>("action " + in_quotes(whole) + ": the pixel format must be 0, 1, 2 or 3");
  }
  if (action.width < kMinDisplayWidth || action.width > kMaxDisplayWidth) {
    return fail<Action>("action " + in_quotes(whole) + ": the buffer width must be 480..1024 pixels");
  }
  return good(action);
}

// How an action of each argument kind is written, for messages and help.
std::string action_form(const EventKind& kind) {
  const std::string name = kind.name;
  switch (kind.arg) {
    case EventArg::none:
      return name;
    case EventArg::count:
      return name + ":N";
    case EventArg::module_name:
      return name + ":MODULE[@PRIORITY]";
    case EventArg::display:
      return name + ":FORMAT:WIDTH, " + name + ":none";
  }
  // Reached only for an arg value outside the four cases.
  return name;
}

// Joins every event kind's form with ", " for the unknown-action message.
std::string known_actions() {
  std::string list;
  for (const EventKind* kind : event_kinds()) {
    if (!list.empty()) list += ", ";
    list += action_form(*kind);
  }
  return list;
}

// Adds "where: " before a failure's message and passes a success through unchanged, so nested
// parsers build messages such as "events[2]: at: malformed time ...".
template <class T>
Result<T> prefixed(Result<T> parsed, const std::string& where) {
  if (!parsed.ok()) parsed.error = where + ": " + parsed.error;
  return parsed;
}

// A JSON time: a string as typed on the command line, or a number of seconds.
Result<uint64_t> json_time(const nlohmann::json& value) {
  if (value.is_string()) return parse_time_us(value.get<std::string>());
  // A number goes through its JSON text, so 12.5 reads as 12.5 s and a negative number fails on
  // its '-'.
  if (value.is_number()) return parse_time_us(value.dump());
  return fail<uint64_t>("expected a time such as \"12.5\" or \"800ms\", got " + value.dump());
}

// Reads one entry of "events": an object with exactly the keys "at" and "action". Unknown keys are
// refused before the missing-key checks. Only the time's message gets an "at" prefix, since
// parse_action's message already quotes the action text.
Result<ScheduledAction> json_event(const nlohmann::json& event) {
  if (!event.is_object()) return fail<ScheduledAction>("expected {\"at\": TIME, \"action\": ACTION}");
  for (const auto& [key, value] : event.items()) {
    if (key != "at" && key != "action") return fail<ScheduledAction>("unknown key " + in_quotes(key));
  }
  if (!event.contains("at")) return fail<ScheduledAction>("\"at\" is missing");
  if (!event.contains("action") || !event["action"].is_string()) {
    return fail<ScheduledAction>("\"action\" is missing or not a string");
  }
  const Result<uint64_t> at = prefixed(json_time(event["at"]), "at");
  if (!at.ok()) return fail<ScheduledAction>(at.error);
  const Result<Action> action = parse_action(event["action"].get<std::string>());
  if (!action.ok()) return fail<ScheduledAction>(action.error);
  return good(ScheduledAction{*at.value, *action.value});
}

}  // namespace

// Strips a unit suffix to choose the scale, splits at the first '.', builds the whole part digit
// by digit, scales it, then adds fraction digits at falling place values. "us" and "ms" are tried
// before "s" because both end in 's': with "s" first, "800ms" would leave "800m". A bare number
// keeps the seconds scale.
Result<uint64_t> parse_time_us(std::string_view text) {
  const std::string_view whole = text;
  uint64_t scale_us = 1'000'000;
  if (text.ends_with("us")) {
    scale_us = 1;
    text.remove_suffix(2);
  } else if (text.ends_with("ms")) {
    scale_us = 1000;
    text.remove_suffix(2);
  } else if (text.ends_with("s")) {
    text.remove_suffix(1);
  }
  const size_t dot = text.find('.');
  const std::string_view integral = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // ".5" passes as half a second, but "", ".", "12." and "1.2.3" fail; in the last, the second dot
  // lands in the fraction and fails all_digits.
  if ((integral.empty() && fraction.empty()) || !all_digits(integral) || !all_digits(fraction) ||
      (dot != std::string_view::npos && fraction.empty())) {
    return fail<uint64_t>("malformed time " + in_quotes(whole) + " (write 12.5, 12.5s, 800ms or 250us)");
  }
  uint64_t us = 0;
  for (char c : integral) {
    us = us * 10 + static_cast<uint64_t>(c - '0');
    // Stopping as soon as the value passes the limit keeps us * 10 + 9 far inside uint64_t, so a
    // long digit string cannot overflow the loop.
    if (us > kMaxTimeUs) return fail<uint64_t>("time " + in_quotes(whole) + " is too long");
  }
  // Dividing the limit instead of multiplying us keeps the test itself from overflowing. For
  // seconds the bound is 315,360,000 whole seconds.
  if (us > kMaxTimeUs / scale_us) return fail<uint64_t>("time " + in_quotes(whole) + " is too long");
  us *= scale_us;
  // Each fraction digit is worth a tenth of the one before; past the
  // microsecond only zeros may follow.
  uint64_t place_us = scale_us;
  for (char c : fraction) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // For "1.2345ms" a unit is 1000 µs, and the digits 2, 3 and 4 land on 100, 10 and 1 µs. Then
    // place_us is 1, so the 5 is refused, while "1.2340ms" is accepted. In "250us" any nonzero
    // fraction digit is refused at once.
    if (place_us % 10 != 0) {
      if (digit != 0) return fail<uint64_t>("time " + in_quotes(whole) + " is finer than a microsecond");
      continue;
    }
    place_us /= 10;
    us += digit * place_us;
  }
  // The fraction can carry a value that passed the earlier test over the limit, so the sum is
  // checked again.
  if (us > kMaxTimeUs) return fail<uint64_t>("time " + in_quotes(whole) + " is too long");
  return good(us);
}

// Exact, case-sensitive match; "VSH" is refused.
Result<Mode> parse_mode(std::string_view text) {
  if (text == "vsh") return good(Mode::vsh);
  if (text == "game") return good(Mode::game);
  return fail<Mode>("unknown mode " + in_quotes(text) + " (vsh or game)");
}

// Splits at the first colon: the part before it names the event kind, and the rest is its
// argument, so an argument may itself hold colons. Each kind's EventArg decides how the rest is
// read.
Result<Action> parse_action(std::string_view text) {
  const size_t colon = text.find(':');
  const bool has_argument = colon != std::string_view::npos;
  const std::string_view rest = has_argument ? text.substr(colon + 1) : std::string_view();
  Action action;
  action.kind = find_event_kind(text.substr(0, colon));
  if (action.kind == nullptr) {
    return fail<Action>("unknown action " + in_quotes(text) + " (known: " + known_actions() + ")");
  }
  const std::string name = action.kind->name;
  switch (action.kind->arg) {
    case EventArg::none:
      // Even an empty argument, as in "name:", counts as present and is refused.
      if (has_argument) return fail<Action>("action " + in_quotes(text) + ": " + name + " takes nothing after it");
      return good(action);
    case EventArg::count: {
      // With no colon there is no count, and that gets the same message as a bad count.
      const auto count = has_argument ? parse_count(rest) : std::nullopt;
      if (!count) {
        return fail<Action>("action " + in_quotes(text) + ": expected " + name + ":N with N from 1 to " +
                            std::to_string(kMaxCount));
      }
      action.count = *count;
      return good(action);
    }
    case EventArg::module_name: {
      // A name may hold an '@' itself: only the last one starts a priority.
      const size_t at = rest.rfind('@');
      const std::string_view module = rest.substr(0, at);
      if (at != std::string_view::npos) {
        // The priority is parsed before the name is checked, so "start:@x" reports the priority
        // and "start:@16" reports the missing name.
        const Result<int32_t> priority = parse_priority(rest.substr(at + 1));
        if (!priority.ok()) return fail<Action>("action " + in_quotes(text) + ": " + priority.error);
        action.priority = *priority.value;
      }
      // With no colon at all, rest is empty, so a bare module action fails here.
      if (module.empty()) return fail<Action>("action " + in_quotes(text) + ": the module name is missing");
      if (module.size() > kMaxModuleName) {
        return fail<Action>("action " + in_quotes(text) + ": a module name has at most " +
                            std::to_string(kMaxModuleName) + " characters");
      }
      action.module = std::string(module);
      return good(action);
    }
    case EventArg::display:
      return parse_display(text, rest, action);
  }
  // Reached only for an arg value outside the cases handled above.
  return fail<Action>("unknown action " + in_quotes(text));
}

// Each line is two spaces, then the form padded with spaces to 34 characters (or to its length
// plus 2 when longer), then the kind's help text. "read-fail:N" gets 23 spaces after it.
std::string action_help() {
  std::string help;
  for (const EventKind* kind : event_kinds()) {
    std::string form = action_form(*kind);
    form.resize(std::max<size_t>(form.size() + 2, 34), ' ');
    help += "  " + form + kind->help + "\n";
  }
  return help;
}

std::string latency_calls() {
  std::string calls;
  for (const CallLatency& latency : kConsoleLatencies) {
    calls += (calls.empty() ? "" : ", ") + std::string(latency.call) + " (" + std::to_string(latency.us) + " us)";
  }
  return calls;
}

// The checks are ordered so that the missing-colon message wins over an unknown call: a bare call
// name is asked for as CALL:US. The call must match a table entry exactly, and 0 microseconds is
// accepted.
Result<LatencySetting> parse_latency(std::string_view text) {
  const size_t colon = text.find(':');
  const std::string_view call = text.substr(0, colon);
  bool found = false;
  for (const CallLatency& latency : kConsoleLatencies) found = found || call == latency.call;
  if (colon == std::string_view::npos) {
    return fail<LatencySetting>("latency " + in_quotes(text) + ": expected CALL:US, as in sceUsbStart:3000");
  }
  if (!found) {
    return fail<LatencySetting>("latency " + in_quotes(text) + ": unknown call (known: " + latency_calls() + ")");
  }
  const std::string_view digits = text.substr(colon + 1);
  uint64_t us = 0;
  const auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), us);
  if (digits.empty() || !all_digits(digits) || ec != std::errc() || stop != digits.data() + digits.size() ||
      us > kMaxLatencyUs) {
    return fail<LatencySetting>("latency " + in_quotes(text) + ": expected whole microseconds from 0 to " +
                                std::to_string(kMaxLatencyUs));
  }
  return good(LatencySetting{std::string(call), us});
}

// Accepts decimal or 0x/0X hex and keeps the result inside the user thread range. from_chars reads
// a leading '-' into int32_t, so without the front checks "0x-8" would parse; decimal input is
// already held to digits by all_digits. "0x10" gives 16, while "0x" and "" fail as empty.
Result<int32_t> parse_priority(std::string_view text) {
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const std::string_view digits = hex ? text.substr(2) : text;
  int32_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, ec] = std::from_chars(digits.data(), end, value, hex ? 16 : 10);
  const bool plain = !digits.empty() && (hex || all_digits(digits)) && digits.front() != '-' && digits.front() != '+';
  if (!plain || ec != std::errc() || stop != end || value < kUserPriorityMostUrgent ||
      value > kUserPriorityLeastUrgent) {
    return fail<int32_t>("priority " + in_quotes(text) + " is not a user thread's (8..119, or 0x08..0x77)");
  }
  return good(value);
}

// The percent runs up to the first colon and may end in '%', so "60", "60%" and "60%:16" all read
// 60. A priority is read only when a colon follows; otherwise GameLoad's default stays. "60:"
// fails because an empty priority is refused.
Result<GameLoad> parse_game_load(std::string_view text) {
  const size_t colon = text.find(':');
  std::string_view percent = text.substr(0, colon);
  if (percent.ends_with('%')) percent.remove_suffix(1);
  GameLoad load;
  const auto [stop, ec] = std::from_chars(percent.data(), percent.data() + percent.size(), load.percent);
  if (percent.empty() || !all_digits(percent) || ec != std::errc() || stop != percent.data() + percent.size() ||
      load.percent > kMaxLoadPercent) {
    return fail<GameLoad>("game load " + in_quotes(text) +
                          ": expected PERCENT[:PRIORITY] with PERCENT from 0 to 100, as in 60 or 60:16");
  }
  if (colon != std::string_view::npos) {
    const Result<int32_t> priority = parse_priority(text.substr(colon + 1));
    if (!priority.ok()) return fail<GameLoad>("game load " + in_quotes(text) + ": " + priority.error);
    load.priority = *priority.value;
  }
  return good(load);
}

// Only the system-menu mode with a load set fails; a game with no load set passes.
Result<void> check_game_load(const Scenario& scenario, const std::string& what) {
  if (scenario.mode == Mode::vsh && scenario.game_load.has_value()) {
    return fail<void>(what + ": a game's load needs --mode game (\"mode\": \"game\"); the system menu runs no game");
  }
  return tizo::success();
}

// The time ends at the first colon, so "12.5:read-fail:3" gives 12.5 s and the action
// "read-fail:3". Both failure messages quote the whole event text.
Result<ScheduledAction> parse_event(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return fail<ScheduledAction>("event " + in_quotes(text) + ": expected TIME:ACTION, as in 12.5:storage-on");
  }
  const Result<uint64_t> at = parse_time_us(text.substr(0, colon));
  if (!at.ok()) return fail<ScheduledAction>("event " + in_quotes(text) + ": " + at.error);
  const Result<Action> action = parse_action(text.substr(colon + 1));
  if (!action.ok()) return fail<ScheduledAction>("event " + in_quotes(text) + ": " + action.error);
  return good(ScheduledAction{*at.value, *action.value});
}

// Bad JSON gives a discarded value rather than an exception. Keys are visited in nlohmann::json's
// sorted key order, the first bad key ends the parse, and an absent key leaves Scenario's default.
// Mode and game_load are not checked against each other here.
Result<Scenario> parse_scenario_json(std::string_view json, const std::string& base_dir) {
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail<Scenario>("not valid JSON");
  if (!doc.is_object()) return fail<Scenario>("expected a JSON object");
  Scenario scenario;
  for (const auto& [key, value] : doc.items()) {
    if (key == "mode") {
      if (!value.is_string()) return fail<Scenario>("mode: expected \"vsh\" or \"game\"");
      const Result<Mode> mode = prefixed(parse_mode(value.get<std::string>()), "mode");
      if (!mode.ok()) return fail<Scenario>(mode.error);
      scenario.mode = *mode.value;
    } else if (key == "clip") {
      if (!value.is_string() || value.get<std::string>().empty()) {
        return fail<Scenario>("clip: expected the path of a Motion-JPEG file or a folder of JPEG files");
      }
      const std::filesystem::path clip = value.get<std::string>();
      // With base_dir "runs", "clips/a.mjpeg" becomes "runs/clips/a.mjpeg". With an empty
      // base_dir, as for a file given without a folder, the path is kept as written.
      scenario.clip = clip.is_absolute() || base_dir.empty() ? clip.string() : (std::filesystem::path(base_dir) / clip).string();
    } else if (key == "seconds") {
      const Result<uint64_t> seconds = prefixed(json_time(value), "seconds");
      if (!seconds.ok()) return fail<Scenario>(seconds.error);
      // Zero is refused here rather than in parse_time_us, since an event may be at 0.
      if (*seconds.value == 0) return fail<Scenario>("seconds: the run must last longer than 0");
      scenario.duration_us = *seconds.value;
    } else if (key == "seed") {
      // is_number_unsigned refuses negatives and fractions such as 1.5.
      if (!value.is_number_unsigned()) return fail<Scenario>("seed: expected a whole number 0 or above");
      scenario.seed = value.get<uint64_t>();
    } else if (key == "events") {
      if (!value.is_array()) return fail<Scenario>("events: expected a list of {\"at\": ..., \"action\": ...}");
      // The first bad entry stops the parse, and its index leads the message.
      for (size_t i = 0; i < value.size(); ++i) {
        const Result<ScheduledAction> event =
            prefixed(json_event(value[i]), "events[" + std::to_string(i) + "]");
        if (!event.ok()) return fail<Scenario>(event.error);
        scenario.events.push_back(*event.value);
      }
    } else if (key == "latencies") {
      if (!value.is_object()) return fail<Scenario>("latencies: expected {\"CALL\": MICROSECONDS, ...}");
      // Each pair is rebuilt as "CALL:US" text, so parse_latency applies the same call table and
      // range as the command line. Entries arrive in sorted call-name order.
      for (const auto& [call, us] : value.items()) {
        if (!us.is_number_unsigned()) {
          return fail<Scenario>("latencies: " + in_quotes(call) + ": expected whole microseconds");
        }
        const Result<LatencySetting> latency =
            prefixed(parse_latency(call + ":" + std::to_string(us.get<uint64_t>())), "latencies");
        if (!latency.ok()) return fail<Scenario>(latency.error);
        scenario.latencies.push_back(*latency.value);
      }
    } else if (key == "game_load") {
      if (!value.is_string() && !value.is_number_unsigned()) {
        return fail<Scenario>("game_load: expected \"PERCENT[:PRIORITY]\" or a percent, as in \"60:16\" or 60");
      }
      const Result<GameLoad> load =
          prefixed(parse_game_load(value.is_string() ? value.get<std::string>() : value.dump()), "game_load");
      if (!load.ok()) return fail<Scenario>(load.error);
      scenario.game_load = *load.value;
    } else {
      return fail<Scenario>("unknown key " + in_quotes(key) +
                            " (known: mode, clip, seconds, seed, events, latencies, game_load)");
    }
  }
  return good(std::move(scenario));
}

// Reads the whole file at its queried size and resolves clip paths against its folder, with
// messages prefixed by the path. file_size resets ec, so only a failed size query or a failed open
// reports "cannot be read".
Result<Scenario> load_scenario_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail<Scenario>(path + ": is a folder, not a scenario file");
  const uintmax_t size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) return fail<Scenario>(path + ": cannot be read");
  std::string text(static_cast<size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) return fail<Scenario>(path + ": read error");
  const std::string base = std::filesystem::path(path).parent_path().string();
  return prefixed(parse_scenario_json(text, base), path);
}

// Each action text is dereferenced without a check, so each must stay one that parse_action
// accepts.
Scenario demo_scenario() {
  Scenario demo;
  demo.mode = Mode::vsh;
  demo.duration_us = 20'000'000;
  for (const auto& [at_us, text] : {std::pair<uint64_t, const char*>{11'000'000, "storage-on"},
                                    {14'000'000, "storage-off"},
                                    {18'000'000, "start:camera_plugin_module"}}) {
    demo.events.push_back({at_us, *parse_action(text).value});
  }
  return demo;
}

}  // namespace sim::run
