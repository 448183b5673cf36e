#include "sim/harness/fuzz/random_scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/loadcore.h"
#include "platform/threadman.h"
#include "sim/model/devices/latencies.h"

namespace sim::fuzz {

namespace {

// The modules the plugin must hear, and names close enough to them to catch a
// comparison that ignores case or stops early.
const char* const kSystemCameraUsers[] = {"camera_plugin_module", "skype_main_plugin", "opening_plugin_module"};
const char* const kLookAlikes[] = {
    "Camera_plugin_module",  "CAMERA_PLUGIN_MODULE", "skype_Main_plugin",     "Opening_plugin_module",
    "camera_plugin_module2", "camera_plugin_modul",  "skype_main_plugin_",    "skype_main_plugi",
    "opening_plugin_module ", "opening_plugin",      "camera_plugin_module_", "c",
};

constexpr uint32_t kMaxDrawnLoadPercent = 95;
// Half the game loads come at a priority next to one of the plugin's threads
// (manager 1, monitor 16, capture 64) or the loader's, where the order of
// two threads flips.
constexpr uint32_t kNearPluginPriorities[] = {8, 15, 16, 17, 31, 32, 33, 63, 64, 65};

class Draw {
 public:
  explicit Draw(uint64_t seed) : rng_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  uint32_t between(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng_); }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }
  // The wait until the next event of a Poisson process, in microseconds.
  uint64_t gap_us(double rate_per_s) {
    return static_cast<uint64_t>(std::exponential_distribution<double>(rate_per_s)(rng_) * 1e6) + 1;
  }
  template <class T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[between(0, N - 1)];
  }

 private:
  std::mt19937_64 rng_;
};

std::string random_module_name(Draw& draw) {
  if (draw.chance(0.25)) return draw.pick(kSystemCameraUsers);
  if (draw.chance(0.5)) return draw.pick(kLookAlikes);
  std::string name;
  const uint32_t length = draw.between(1, static_cast<uint32_t>(kModuleNameMax));
  for (uint32_t i = 0; i < length; ++i) {
    name.push_back(static_cast<char>(draw.chance(0.1) ? '_' : 'a' + draw.between(0, 25)));
  }
  return name;
}

// One event of a drawn kind, its argument drawn as the kind takes it.
Action draw_action(const EventKind& kind, Draw& draw) {
  Action a;
  a.kind = &kind;
  switch (kind.arg) {
    case EventArg::none:
      break;
    case EventArg::count:
      a.count = draw.between(1, kind.fuzz.max_count);
      break;
    case EventArg::module_name:
      a.module = random_module_name(draw);
      // The system's loader or any thread of a game, more or less urgent
      // than each of the plugin's threads.
      a.priority = static_cast<int32_t>(draw.between(kUserPriorityMostUrgent, kUserPriorityLeastUrgent));
      break;
    case EventArg::display:
      if (draw.chance(0.2)) {
        a.display_none = true;
      } else {
        static constexpr int32_t kWidths[] = {480, 512, 640, 768, 1024};
        a.format = static_cast<int32_t>(draw.between(0, 3));
        a.width = draw.pick(kWidths);
      }
      break;
  }
  return a;
}

Action undo_action(const EventKind& kind) {
  Action a;
  a.kind = find_event_kind(kind.fuzz.undone_by);
  return a;
}

}  // namespace

std::span<const EventKind* const> drawn_kinds() {
  static const std::vector<const EventKind*> kinds = [] {
    std::vector<const EventKind*> drawn;
    for (const EventKind* kind : event_kinds()) {
      if (kind->fuzz.drawn) drawn.push_back(kind);
    }
    return drawn;
  }();
  return kinds;
}

FuzzCase random_case(uint64_t seed, uint64_t duration_us) {
  Draw draw(seed);
  FuzzCase c;
  c.seed = seed;
  c.scenario.seed = seed;
  c.scenario.duration_us = duration_us;
  c.scenario.mode = draw.chance(0.7) ? Mode::vsh : Mode::game;
  c.active_from_us = std::min(kActiveFromUs, duration_us / 2);
  c.faults_end_us = std::max(c.active_from_us, duration_us > kQuietTailUs ? duration_us - kQuietTailUs : 0);

  // Rates from a tenth of an event a second to five a second, evenly on a
  // log scale: sparse troubles and storms are both common.
  const std::span<const EventKind* const> kinds = drawn_kinds();
  c.rates_per_s.resize(kinds.size());
  for (double& rate : c.rates_per_s) {
    rate = draw.chance(0.6) ? std::exp(draw.uniform(std::log(0.1), std::log(5.0))) : 0.0;
  }
  if (draw.chance(0.7)) {
    for (const CallLatency& latency : kConsoleLatencies) {
      const double factor = std::exp(draw.uniform(std::log(0.01), std::log(4.0)));
      c.scenario.latencies.push_back(
          {latency.call, static_cast<uint64_t>(static_cast<double>(latency.us) * factor)});
    }
  }
  c.jitter_max_us = draw.chance(0.5) ? draw.between(1, 500) : 0;

  auto& events = c.scenario.events;
  for (size_t k = 0; k < kinds.size(); ++k) {
    const EventKind& kind = *kinds[k];
    const double rate = c.rates_per_s[k];
    if (rate == 0.0) continue;
    const uint64_t end = kind.fuzz.until_end ? duration_us : c.faults_end_us;
    bool on = false;  // in the state the kind puts the console in, for kinds that one undoes
    // A flickering kind changes within a teardown's time of its last change
    // half of the time, where a stop and a start meet.
    const auto next_gap_us = [&] {
      return kind.fuzz.flickers && draw.chance(0.5) ? draw.between(500, 150000) : draw.gap_us(rate);
    };
    for (uint64_t t = c.active_from_us + draw.gap_us(rate); t < end; t += next_gap_us()) {
      if (kind.fuzz.undone_by != nullptr) {
        on = !on;
        events.push_back({t, on ? draw_action(kind, draw) : undo_action(kind)});
      } else {
        events.push_back({t, draw_action(kind, draw)});
      }
    }
    // The quiet tail starts with every such state undone: storage mode off,
    // the camera plugged in.
    if (on) events.push_back({c.faults_end_us, undo_action(kind)});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const run::ScheduledAction& a, const run::ScheduledAction& b) { return a.at_us < b.at_us; });
  if (c.scenario.mode == Mode::game) {
    GameLoad load;
    load.percent = draw.between(0, kMaxDrawnLoadPercent);
    load.priority = static_cast<int32_t>(draw.chance(0.5) ? draw.pick(kNearPluginPriorities)
                                                          : draw.between(kUserPriorityMostUrgent,
                                                                         kUserPriorityLeastUrgent));
    c.scenario.game_load = load;
  }
  return c;
}

std::string describe(const FuzzCase& c) {
  std::string text = std::string("mode=") + sim::mode_name(c.scenario.mode);
  char buffer[64];
  if (c.scenario.game_load) {
    text += " load=" + std::to_string(c.scenario.game_load->percent) + ":" + std::to_string(c.scenario.game_load->priority);
  }
  const std::span<const EventKind* const> kinds = drawn_kinds();
  for (size_t k = 0; k < kinds.size(); ++k) {
    std::snprintf(buffer, sizeof buffer, " %s=%.2f/s", kinds[k]->name, c.rates_per_s[k]);
    text += buffer;
  }
  text += c.scenario.latencies.empty() ? " latencies=console" : " latencies=random";
  text += " jitter=" + std::to_string(c.jitter_max_us) + "us";
  return text;
}

}  // namespace sim::fuzz
