// The subcommands of tizo-sim. Each one lives in its own file and registers
// itself on the program's CLI11 app; main() runs the one that was parsed.
//
// Exit statuses shared by every subcommand: 0 success, 2 a bad command line
// or an input that had to be skipped.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace tizo::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;

struct Command {
  CLI::App* app;               // the subcommand as registered on the program
  std::function<int()> run;    // runs it after a successful parse; returns the exit status
};

// `tizo-sim analyze IMAGE...`: per-frame analysis of still images.
Command add_analyze_command(CLI::App& program);

// `tizo-sim run`: the whole plugin on a simulated console.
Command add_run_command(CLI::App& program);

// `tizo-sim fuzz`: randomized runs of the plugin with its invariants checked.
Command add_fuzz_command(CLI::App& program);

}  // namespace tizo::tools
