/*
 * Runs a scenario through the run library with an observer that writes its outputs into a folder,
 * then reads the written trace.jsonl back into an Outcome. The Outcome's helpers filter those
 * lines by type and pick out command names and times. run_scenario supplies the plugin path and
 * the synthetic clip when the caller leaves them empty, and checks that the outputs both opened
 * and were written.
 */
#include "run_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "sim/harness/run/outputs.h"
#include "sim/model/devices/synthetic_frames.h"

namespace run_test {

std::vector<nlohmann::json> Outcome::of_type(const std::string& type) const {
  std::vector<nlohmann::json> lines;
  for (const nlohmann::json& line : trace) {
    if (line["type"] == type) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Outcome::commands() const {
  std::vector<std::string> names;
  for (const nlohmann::json& line : of_type("command")) names.push_back(line["name"]);
  return names;
}

uint64_t Outcome::command_time(const std::string& name) const {
  for (const nlohmann::json& line : of_type("command")) {
    if (line["name"] == name) return line["t_us"];
  }
  // A name never seen gives UINT64_MAX, so a test bounding the time from above fails instead of
  // passing silently.
  return UINT64_MAX;
}

std::vector<nlohmann::json> read_jsonl(const std::filesystem::path& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // Each line must hold one JSON document; nlohmann::json::parse throws on a malformed or empty
    // line.
    lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

Outcome run_scenario(const sim::run::Scenario& scenario, const std::filesystem::path& dir,
                     std::unique_ptr<sim::FrameSource> clip, sim::run::RunSettings settings) {
  if (settings.plugin_path.empty()) settings.plugin_path = sim::run::default_plugin_path(settings.client);
  sim::run::RunOutputs outputs(dir);
  EXPECT_EQ(outputs.open().error, "");
  sim::run::Run run(scenario, settings, clip != nullptr ? std::move(clip) : sim::make_synthetic_source());
  run.add_observer(&outputs);
  Outcome outcome;
  outcome.summary = run.run();
  EXPECT_EQ(outputs.written().error, "");
  outcome.trace = read_jsonl(dir / "trace.jsonl");
  return outcome;
}

sim::run::ScheduledAction at(double seconds, const char* action) {
  const auto parsed = sim::run::parse_action(action);
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  // Rounding rather than truncating keeps a time such as 8.3 s from landing a microsecond early
  // when the product falls just below a whole number.
  return {static_cast<uint64_t>(std::llround(seconds * 1e6)), *parsed.value};
}

}  // namespace run_test
