// What a user types for a run: times, actions, events and scenario files,
// good and bad. A bad one must be refused with a message that names it.
#include "sim/harness/run/scenario.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

#include "sim/model/kernel/console.h"
#include "tests/tools/test_files.h"

namespace {

using sim::Mode;

// Seconds are the default unit, with s, ms and us suffixes. A leading dot, trailing zeros and a
// fraction that ends on whole microseconds are all accepted, so 1.5ms is 1500 us and 3.0us is 3.
TEST(Times, ParseToWholeMicroseconds) {
  struct Case {
    const char* text;
    uint64_t us;
  };
  const Case cases[] = {
      {"12.5", 12'500'000}, {"12.5s", 12'500'000}, {"0", 0},          {"20", 20'000'000},
      {"800ms", 800'000},   {"1.5ms", 1500},       {"250us", 250},    {".5", 500'000},
      {"7.000001", 7'000'001}, {"2.50000000", 2'500'000}, {"3.0us", 3},
  };
  // ASSERT stops the test on the first text that fails to parse, so the dereference of value below
  // never sees a failed result.
  for (const Case& c : cases) {
    const auto parsed = sim::run::parse_time_us(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error;
    EXPECT_EQ(*parsed.value, c.us) << c.text;
  }
}

// Each refusal is matched by a substring, so a message may add detail but must keep these words. A
// fraction below a microsecond ('1.5us', '0.0000001') is called finer, and a value past the run's
// limit, such as 400000000 seconds, is too long. Signs, exponents, inner spaces and unknown units
// are malformed.
TEST(Times, RefuseWhatIsNotATimeAndSayWhy) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"", "malformed time ''"},          {"abc", "malformed time 'abc'"}, {"-1", "malformed time '-1'"},
      {"1.", "malformed time '1.'"},      {"1..2", "malformed time"},      {"5m", "malformed time '5m'"},
      {"1.5us", "finer than a microsecond"}, {"0.0000001", "finer than a microsecond"},
      {"12 s", "malformed time"},         {"1e3", "malformed time"},
      {"99999999999999999999", "too long"}, {"400000000", "too long"},
  };
  // EXPECT rather than ASSERT lets every bad input report in one run.
  for (const Case& c : cases) {
    const auto parsed = sim::run::parse_time_us(c.text);
    EXPECT_FALSE(parsed.ok()) << c.text;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.text << " -> " << parsed.error;
  }
}

// Every action kind must round-trip: text() has to give back exactly the text parsed, so each
// input here is already in the form text() writes, including a module name holding '@'.
TEST(Actions, ParseAndWriteBackTheSameText) {
  struct Case {
    const char* text;
    const char* kind;
  };
  const Case cases[] = {
      {"storage-on", "storage-on"},
      {"storage-off", "storage-off"},
      {"start:camera_plugin_module", "start"},
      {"unplug", "unplug"},
      {"plug", "plug"},
      {"read-fail:11", "read-fail"},
      {"setup-fail:2", "setup-fail"},
      {"start-fail:1", "start-fail"},
      {"activate-fail:3", "activate-fail"},
      {"corrupt:4", "corrupt"},
      {"truncate:5", "truncate"},
      {"oversize:6", "oversize"},
      {"decode-fail:7", "decode-fail"},
      {"delete-fail:1", "delete-fail"},
      {"load-fail:2", "load-fail"},
      {"display:0:512", "display"},
      {"display:3:480", "display"},
      {"display:none", "display"},
      {"start:camera_plugin_module@8", "start"},
      {"start:camera_plugin_module@119", "start"},
      {"start:a@b@32", "start"},
  };
  for (const Case& c : cases) {
    const auto parsed = sim::run::parse_action(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error;
    EXPECT_STREQ(parsed.value->kind->name, c.kind) << c.text;
    EXPECT_EQ(parsed.value->text(), c.text);
  }
  // display:FORMAT:WIDTH splits into format 0 and width 768, and a counted fault keeps its number
  // as count.
  const auto display = sim::run::parse_action("display:0:768");
  EXPECT_EQ(display.value->format, 0);
  EXPECT_EQ(display.value->width, 768);
  EXPECT_EQ(sim::run::parse_action("read-fail:11").value->count, 11u);
}

// A module started by a game's own thread: the priority follows the name's
// last '@', which a name may hold itself.
TEST(Actions, AStartsPriorityFollowsTheLastAt) {
  struct Case {
    const char* text;
    const char* module;
    int32_t priority;
  };
  // Without '@' a start takes the loader's priority. Hex is read after '@', so 0x08 gives 8 and
  // 0x77 gives 119. Only the last '@' separates the priority, so mail@home stays whole, and a
  // 27-character name is the longest accepted, as the 28-character refusal further down shows.
  const Case cases[] = {
      {"start:camera_plugin_module", "camera_plugin_module", sim::kLoaderPriority},
      {"start:camera_plugin_module@16", "camera_plugin_module", 16},
      {"start:camera_plugin_module@0x08", "camera_plugin_module", 8},
      {"start:mail@home@0x77", "mail@home", 119},
      {"start:a_module_name_of_27_chars@9", "a_module_name_of_27_chars", 9},
  };
  for (const Case& c : cases) {
    const auto parsed = sim::run::parse_action(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error;
    EXPECT_EQ(parsed.value->module, c.module) << c.text;
    EXPECT_EQ(parsed.value->priority, c.priority) << c.text;
    // Written back, it reads as the same start.
    const auto again = sim::run::parse_action(parsed.value->text());
    ASSERT_TRUE(again.ok()) << parsed.value->text();
    EXPECT_EQ(again.value->module, c.module);
    EXPECT_EQ(again.value->priority, c.priority);
  }
}

TEST(GameLoads, ParsePercentAndPriority) {
  struct Case {
    const char* text;
    uint32_t percent;
    int32_t priority;
  };
  // A bare percent takes priority 32, and a '%' sign is optional. The priority after ':' may be
  // decimal or hex, so 45:0x40 gives 64.
  const Case cases[] = {
      {"30", 30, 32},     {"0", 0, 32},       {"100", 100, 32}, {"95%", 95, 32},
      {"60:16", 60, 16},  {"60%:8", 60, 8},   {"90:119", 90, 119}, {"45:0x40", 45, 64},
  };
  for (const Case& c : cases) {
    const auto parsed = sim::run::parse_game_load(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error;
    EXPECT_EQ(parsed.value->percent, c.percent) << c.text;
    EXPECT_EQ(parsed.value->priority, c.priority) << c.text;
  }
}

TEST(GameLoads, RefuseWhatIsNoLoadOrNoUserPriorityAndNameIt) {
  struct Case {
    const char* text;
    const char* says;
  };
  // These cases bound user-thread priorities at 8 and 119: 7 and 120 (0x78) are refused, as are
  // negative, empty or non-numeric priorities. The message quotes everything after the first
  // colon, so 30:16:1 is named as priority '16:1'. Percents must be whole numbers from 0 to 100.
  const Case cases[] = {
      {"", "game load ''"},
      {"101", "PERCENT from 0 to 100"},
      {"-5", "PERCENT from 0 to 100"},
      {"30.5", "PERCENT from 0 to 100"},
      {"abc", "game load 'abc'"},
      {"%", "PERCENT from 0 to 100"},
      {"30:", "priority '' is not a user thread's"},
      {"30:7", "priority '7' is not a user thread's"},
      {"30:120", "priority '120' is not a user thread's"},
      {"30:0x78", "priority '0x78'"},
      {"30:-16", "priority '-16'"},
      {"30:16:1", "priority '16:1'"},
      {"30:high", "priority 'high'"},
  };
  for (const Case& c : cases) {
    const auto parsed = sim::run::parse_game_load(c.text);
    EXPECT_FALSE(parsed.ok()) << c.text;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.text << " -> " << parsed.error;
  }
  // A start's '@' priority is held to the same range, and an empty module name or empty priority
  // is refused.
  for (const char* action : {"start:x@7", "start:x@120", "start:x@", "start:@16", "start:x@sixteen"}) {
    EXPECT_FALSE(sim::run::parse_action(action).ok()) << action;
  }
}

TEST(Actions, RefuseUnknownOrIncompleteOnesAndNameThem) {
  struct Case {
    const char* text;
    const char* says;
  };
  // A counted fault with no count, an empty, zero or negative count, or a non-number repeats its
  // expected form such as read-fail:N. The oversize count runs from 1 to 1000000, the display
  // format from 0 to 3 and the width from 480 to 1024. Names are case-sensitive, so Storage-on is
  // unknown.
  const Case cases[] = {
      {"storage", "unknown action 'storage'"},
      {"Storage-on", "unknown action 'Storage-on'"},
      {"explode:3", "unknown action 'explode:3'"},
      {"", "unknown action ''"},
      {"start", "the module name is missing"},
      {"unplug:3", "unplug takes nothing after it"},
      {"load-fail:x", "load-fail:N"},
      {"start:", "the module name is missing"},
      {"start:a_module_name_of_28_characters", "at most 27 characters"},
      {"read-fail", "read-fail:N"},
      {"read-fail:", "read-fail:N"},
      {"read-fail:0", "read-fail:N"},
      {"read-fail:-1", "read-fail:N"},
      {"corrupt:x", "corrupt:N"},
      {"oversize:2000000", "from 1 to 1000000"},
      {"display:4:512", "pixel format must be 0, 1, 2 or 3"},
      {"display:3:479", "width must be 480..1024"},
      {"display:3:1025", "width must be 480..1024"},
      {"display:3", "display:FORMAT:WIDTH"},
      {"display:", "display:FORMAT:WIDTH"},
  };
  for (const Case& c : cases) {
    const auto parsed = sim::run::parse_action(c.text);
    EXPECT_FALSE(parsed.ok()) << c.text;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.text << " -> " << parsed.error;
  }
}

// Every event the console model publishes can be written, read back and
// applied, and a fault arms its own device.
TEST(EventList, EveryKindIsNamedOnceListedInTheHelpAndReachesItsDevice) {
  // The help text must list each kind's name after two spaces, together with the kind's own help
  // line.
  const std::string help = sim::run::action_help();
  std::set<std::string> names;
  for (const sim::EventKind* kind : sim::event_kinds()) {
    EXPECT_TRUE(names.insert(kind->name).second) << kind->name << " is named twice";
    EXPECT_NE(help.find(std::string("  ") + kind->name), std::string::npos) << kind->name;
    EXPECT_NE(help.find(kind->help), std::string::npos) << kind->name;
    // The shortest valid text is built from the kind's argument type: a count of 2, a module name,
    // or format 1 at width 640. Kinds with no argument stay bare.
    std::string text = kind->name;
    if (kind->arg == sim::EventArg::count) text += ":2";
    if (kind->arg == sim::EventArg::module_name) text += ":some_module";
    if (kind->arg == sim::EventArg::display) text += ":1:640";
    const auto parsed = sim::run::parse_action(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.value->kind, kind);
    EXPECT_EQ(parsed.value->text(), text);
    // Only kinds with a pending counter are applied. Each of these must be flagged as a fault and,
    // after the count-2 action, show two pending and none fired on a fresh console.
    if (kind->pending != nullptr) {
      // A new Console for each kind keeps one fault's counters from carrying into the next kind's
      // check.
      sim::Console console;
      EXPECT_TRUE(kind->fault) << kind->name;
      kind->apply(console, *parsed.value);
      EXPECT_EQ(kind->pending(console), 2u) << kind->name;
      EXPECT_EQ(kind->fired(console), 0u) << kind->name;
    }
  }
  // decode-fail and load-fail must be among the published kinds, because the story tests schedule
  // them.
  for (const char* name : {"decode-fail", "load-fail"}) EXPECT_TRUE(names.count(name)) << name;
}

TEST(Events, SplitAtTheFirstColon) {
  // Only the first colon splits time from action, so the action keeps its own colons, as in
  // start:MODULE.
  const auto event = sim::run::parse_event("18:start:camera_plugin_module");
  ASSERT_TRUE(event.ok()) << event.error;
  EXPECT_EQ(event.value->at_us, 18'000'000u);
  EXPECT_EQ(event.value->action.module, "camera_plugin_module");

  struct Case {
    const char* text;
    const char* says;
  };
  const Case bad[] = {
      {"storage-on", "expected TIME:ACTION"},
      {"soon:storage-on", "malformed time 'soon'"},
      {"12.5:storage", "unknown action 'storage'"},
      {"1.5us:plug", "finer than a microsecond"},
  };
  for (const Case& c : bad) {
    const auto parsed = sim::run::parse_event(c.text);
    EXPECT_FALSE(parsed.ok()) << c.text;
    // Every error quotes the whole event text first, then the inner time or action message.
    EXPECT_NE(parsed.error.find("event '" + std::string(c.text) + "'"), std::string::npos) << parsed.error;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.text << " -> " << parsed.error;
  }
}

TEST(ScenarioFiles, ReadEveryKeyAndDefaultTheRest) {
  // Relative clip paths are joined to the base folder given, and an absolute one is kept as it is.
  // at may be a time string or a bare number of seconds, and game_load may be a load string or a
  // bare percent.
  const auto full = sim::run::parse_scenario_json(
      R"({"mode": "game", "clip": "clips/a.mjpeg", "seconds": 12.5, "seed": 7,
          "events": [{"at": "800ms", "action": "read-fail:3"}, {"at": 2, "action": "unplug"}],
          "latencies": {"sceUsbStart": 4500, "sceJpegDecodeMJpeg": 0}, "game_load": "75:0x10"})",
      "/scenarios");
  ASSERT_TRUE(full.ok()) << full.error;
  EXPECT_EQ(full.value->mode, Mode::game);
  EXPECT_EQ(full.value->clip, "/scenarios/clips/a.mjpeg");
  EXPECT_EQ(full.value->duration_us, 12'500'000u);
  EXPECT_EQ(full.value->seed, 7u);
  ASSERT_EQ(full.value->events.size(), 2u);
  EXPECT_EQ(full.value->events[0].at_us, 800'000u);
  EXPECT_EQ(full.value->events[0].action.text(), "read-fail:3");
  EXPECT_EQ(full.value->events[1].at_us, 2'000'000u);
  ASSERT_EQ(full.value->latencies.size(), 2u);
  // nlohmann::json's default object keeps its keys sorted, which puts sceJpegDecodeMJpeg first
  // although it is written second.
  EXPECT_EQ(full.value->latencies[0].call, "sceJpegDecodeMJpeg");  // the keys in JSON's order
  EXPECT_EQ(full.value->latencies[0].us, 0u);
  EXPECT_EQ(full.value->latencies[1].call, "sceUsbStart");
  EXPECT_EQ(full.value->latencies[1].us, 4500u);
  ASSERT_TRUE(full.value->game_load.has_value());
  EXPECT_EQ(full.value->game_load->percent, 75u);
  EXPECT_EQ(full.value->game_load->priority, 16);
  EXPECT_EQ(sim::run::parse_scenario_json(R"({"mode": "game", "game_load": 40})", "").value->game_load->percent, 40u);

  // An empty object gives every default: the system menu, no clip, a 20-second run, seed 1, no
  // events and no game load.
  const auto empty = sim::run::parse_scenario_json("{}", "/scenarios");
  ASSERT_TRUE(empty.ok()) << empty.error;
  EXPECT_EQ(empty.value->mode, Mode::vsh);
  EXPECT_EQ(empty.value->clip, "");
  EXPECT_EQ(empty.value->duration_us, 20'000'000u);
  EXPECT_EQ(empty.value->seed, 1u);
  EXPECT_TRUE(empty.value->events.empty());
  EXPECT_FALSE(empty.value->game_load.has_value());

  const auto absolute = sim::run::parse_scenario_json(R"({"clip": "/data/x"})", "/scenarios");
  EXPECT_EQ(absolute.value->clip, "/data/x");
}

TEST(ScenarioFiles, RefuseBadContentAndSayWhere) {
  struct Case {
    const char* json;
    const char* says;
  };
  // Each message is prefixed with its key path, down to the event index as events[1], so the bad
  // entry can be found. seconds must be above zero, seed a non-negative whole number, latencies
  // only for known calls, and unknown keys are refused at both levels.
  const Case cases[] = {
      {"", "not valid JSON"},
      {"{\"mode\": \"vsh\",}", "not valid JSON"},
      {"[1, 2]", "expected a JSON object"},
      {R"({"mode": "menu"})", "mode: unknown mode 'menu'"},
      {R"({"mode": 1})", "mode: expected"},
      {R"({"clip": ""})", "clip: expected"},
      {R"({"seconds": 0})", "seconds: the run must last longer than 0"},
      {R"({"seconds": -3})", "seconds: malformed time '-3'"},
      {R"({"seconds": true})", "seconds: expected a time"},
      {R"({"seed": -1})", "seed: expected a whole number"},
      {R"({"seed": 1.5})", "seed: expected a whole number"},
      {R"({"duration": 20})", "unknown key 'duration'"},
      {R"({"events": {"at": 1}})", "events: expected a list"},
      {R"({"events": [{"at": "1", "action": "plug"}, {"at": "x", "action": "plug"}]})",
       "events[1]: at: malformed time 'x'"},
      {R"({"events": [{"action": "plug"}]})", "events[0]: \"at\" is missing"},
      {R"({"events": [{"at": 1}]})", "events[0]: \"action\" is missing"},
      {R"({"events": [{"at": 1, "action": "boom"}]})", "events[0]: unknown action 'boom'"},
      {R"({"events": [{"at": 1, "action": "plug", "when": 2}]})", "events[0]: unknown key 'when'"},
      {R"({"events": ["1:plug"]})", "events[0]: expected {"},
      {R"({"latencies": [3000]})", "latencies: expected {"},
      {R"({"latencies": {"sceUsbStart": -5}})", "latencies: 'sceUsbStart': expected whole microseconds"},
      {R"({"latencies": {"sceKernelDelayThread": 5}})", "latencies: latency 'sceKernelDelayThread:5': unknown call"},
      {R"({"game_load": "120"})", "game_load: game load '120'"},
      {R"({"game_load": -1})", "game_load: expected"},
      {R"({"game_load": {"percent": 30}})", "game_load: expected"},
      {R"({"game_load": "30:4"})", "game_load: game load '30:4': priority '4'"},
  };
  // The empty base folder is enough here, since none of these cases reaches the joining of a clip
  // path.
  for (const Case& c : cases) {
    const auto parsed = sim::run::parse_scenario_json(c.json, "");
    EXPECT_FALSE(parsed.ok()) << c.json;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.json << " -> " << parsed.error;
  }
}

TEST(ScenarioFiles, NameTheFileInEveryMessage) {
  const tizo::test::ScratchDir dir("ScenarioFilesNameTheFile");
  const std::string path = (dir / "bad.json").string();
  std::ofstream(path) << R"({"events": [{"at": "1", "action": "nope"}]})";
  const auto bad = sim::run::load_scenario_file(path);
  // rfind at position 0 checks that the error starts with this prefix: the file's path, the key
  // path, the message, then the known actions, of which only the first few are pinned.
  EXPECT_EQ(bad.error.rfind(path + ": events[0]: unknown action 'nope' (known: storage-on, storage-off, "
                             "start:MODULE[@PRIORITY], unplug, plug, ",
                             0),
            0u)
      << bad.error;
  const auto missing = sim::run::load_scenario_file((dir / "missing.json").string());
  EXPECT_EQ(missing.error, (dir / "missing.json").string() + ": cannot be read");
  // A folder is refused with its own message, not with the one for an unreadable file.
  const auto folder = sim::run::load_scenario_file(dir.path().string());
  EXPECT_NE(folder.error.find("is a folder"), std::string::npos) << folder.error;

  // A relative clip is found beside the scenario, wherever the run starts.
  const std::string good = (dir / "good.json").string();
  std::ofstream(good) << R"({"clip": "clip.mjpeg"})";
  EXPECT_EQ(sim::run::load_scenario_file(good).value->clip, (dir / "clip.mjpeg").string());
}

}  // namespace
