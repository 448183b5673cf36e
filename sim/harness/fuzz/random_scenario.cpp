#include "sim/harness/fuzz/random_scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "sim/model/devices/latencies.h"

namespace sim::fuzz {

namespace {

using run::Action;
using run::ActionKind;

constexpr size_t kTroubleCount = static_cast<size_t>(Trouble::count);

// The modules the plugin must hear, and names close enough to them to catch a
// comparison that ignores case or stops early.
const char* const kSystemCameraUsers[] = {"camera_plugin_module", "skype_main_plugin", "opening_plugin_module"};
const char* const kLookAlikes[] = {
    "Camera_plugin_module",  "CAMERA_PLUGIN_MODULE", "skype_Main_plugin",     "Opening_plugin_module",
    "camera_plugin_module2", "camera_plugin_modul",  "skype_main_plugin_",    "skype_main_plugi",
    "opening_plugin_module ", "opening_plugin",      "camera_plugin_module_", "c",
};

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
  // The console keeps 27 characters of a module name.
  const uint32_t length = draw.between(1, 27);
  for (uint32_t i = 0; i < length; ++i) {
    name.push_back(static_cast<char>(draw.chance(0.1) ? '_' : 'a' + draw.between(0, 25)));
  }
  return name;
}

Action fault_action(Trouble trouble, Draw& draw) {
  Action a;
  switch (trouble) {
    case Trouble::setup_fail: a.kind = ActionKind::setup_fail; a.count = draw.between(1, 3); break;
    case Trouble::start_fail: a.kind = ActionKind::start_fail; a.count = draw.between(1, 3); break;
    case Trouble::activate_fail: a.kind = ActionKind::activate_fail; a.count = draw.between(1, 3); break;
    case Trouble::read_fail: a.kind = ActionKind::read_fail; a.count = draw.between(1, 20); break;
    case Trouble::corrupt: a.kind = ActionKind::corrupt; a.count = draw.between(1, 5); break;
    case Trouble::truncate: a.kind = ActionKind::truncate; a.count = draw.between(1, 5); break;
    case Trouble::oversize: a.kind = ActionKind::oversize; a.count = draw.between(1, 5); break;
    case Trouble::display:
      if (draw.chance(0.2)) {
        a.kind = ActionKind::display_none;
      } else {
        static constexpr int32_t kWidths[] = {480, 512, 640, 768, 1024};
        a.kind = ActionKind::display_mode;
        a.format = static_cast<int32_t>(draw.between(0, 3));
        a.width = draw.pick(kWidths);
      }
      break;
    default: break;
  }
  return a;
}

}  // namespace

const char* trouble_name(Trouble trouble) {
  static constexpr const char* kNames[kTroubleCount] = {
      "storage", "module",   "setup-fail", "start-fail", "activate-fail", "read-fail",
      "unplug",  "corrupt", "truncate",   "oversize",   "display"};
  return kNames[static_cast<size_t>(trouble)];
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
  for (double& rate : c.rates_per_s) {
    rate = draw.chance(0.6) ? std::exp(draw.uniform(std::log(0.1), std::log(5.0))) : 0.0;
  }
  if (draw.chance(0.7)) {
    for (const CallLatency& latency : kConsoleLatencies) {
      const double factor = std::exp(draw.uniform(std::log(0.01), std::log(4.0)));
      c.latencies.push_back({latency.call, static_cast<uint64_t>(static_cast<double>(latency.us) * factor)});
    }
  }
  c.jitter_max_us = draw.chance(0.5) ? draw.between(1, 500) : 0;

  auto& events = c.scenario.events;
  for (size_t k = 0; k < kTroubleCount; ++k) {
    const auto trouble = static_cast<Trouble>(k);
    const double rate = c.rates_per_s[k];
    if (rate == 0.0) continue;
    const uint64_t end = trouble == Trouble::module_start ? duration_us : c.faults_end_us;
    bool on = false;  // storage mode, or the camera unplugged
    // Storage mode also flickers: half of its changes come within a teardown's
    // time of the one before, where a stop and a start meet.
    const auto next_gap_us = [&] {
      return trouble == Trouble::storage && draw.chance(0.5) ? draw.between(500, 150000) : draw.gap_us(rate);
    };
    for (uint64_t t = c.active_from_us + draw.gap_us(rate); t < end; t += next_gap_us()) {
      Action a;
      if (trouble == Trouble::storage) {
        on = !on;
        a.kind = on ? ActionKind::storage_on : ActionKind::storage_off;
      } else if (trouble == Trouble::unplug) {
        on = !on;
        a.kind = on ? ActionKind::unplug : ActionKind::plug;
      } else if (trouble == Trouble::module_start) {
        a.kind = ActionKind::start_module;
        a.module = random_module_name(draw);
      } else {
        a = fault_action(trouble, draw);
      }
      events.push_back({t, a});
    }
    // The quiet tail starts with storage mode off and the camera plugged in.
    if (on) {
      Action a;
      a.kind = trouble == Trouble::storage ? ActionKind::storage_off : ActionKind::plug;
      events.push_back({c.faults_end_us, a});
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const run::ScheduledAction& a, const run::ScheduledAction& b) { return a.at_us < b.at_us; });
  return c;
}

std::string describe(const FuzzCase& c) {
  std::string text = std::string("mode=") + sim::mode_name(c.scenario.mode);
  char buffer[64];
  for (size_t k = 0; k < kTroubleCount; ++k) {
    std::snprintf(buffer, sizeof buffer, " %s=%.2f/s", trouble_name(static_cast<Trouble>(k)), c.rates_per_s[k]);
    text += buffer;
  }
  text += c.latencies.empty() ? " latencies=console" : " latencies=random";
  text += " jitter=" + std::to_string(c.jitter_max_us) + "us";
  return text;
}

}  // namespace sim::fuzz
