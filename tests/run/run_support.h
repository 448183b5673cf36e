// Runs of the whole plugin for the tests: a scenario run through the run
// library with its outputs in a scratch folder, and the trace read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/model/devices/frame_source.h"
#include "sim/harness/run/runner.h"
#include "sim/harness/run/scenario.h"

namespace run_test {

struct Outcome {
  sim::run::RunSummary summary;
  std::vector<nlohmann::json> trace;  // trace.jsonl, one object per line

  // The lines of one type, in order.
  std::vector<nlohmann::json> of_type(const std::string& type) const;
  // The names of the commands, in order.
  std::vector<std::string> commands() const;
  // The time of the first command with this name, or UINT64_MAX.
  uint64_t command_time(const std::string& name) const;
};

// Runs scenario on clip (the synthetic picture when null) and writes the
// outputs into dir.
Outcome run_scenario(const sim::run::Scenario& scenario, const std::filesystem::path& dir,
                     std::unique_ptr<sim::FrameSource> clip = nullptr, sim::run::RunSettings settings = {});

sim::run::ScheduledAction at(double seconds, const char* action);

std::vector<nlohmann::json> read_jsonl(const std::filesystem::path& path);

}  // namespace run_test
