// tizo-sim: the command-line program around the host build of the plugin.
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/commands.h"

int main(int argc, char** argv) {
  CLI::App program("tizo-sim: runs tizo's analysis and the whole plugin on the host", "tizo-sim");
  program.require_subcommand(1);
  const std::vector<tizo::tools::Command> commands = {tizo::tools::add_analyze_command(program),
                                                      tizo::tools::add_run_command(program),
                                                      tizo::tools::add_fuzz_command(program)};

  // CLI11 would only say that a subcommand is required; name the stranger.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string_view word = argv[1];
    bool known = false;
    for (const auto& command : commands) known = known || command.app->get_name() == word;
    if (!known) {
      std::cerr << "tizo-sim: unknown command '" << word << "'\nRun with --help for the commands.\n";
      return tizo::tools::kExitUsage;
    }
  }

  try {
    program.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests exit 0; every other parse error is a bad
    // command line.
    const int status = program.exit(e);
    return status == 0 ? tizo::tools::kExitOk : tizo::tools::kExitUsage;
  }
  for (const auto& command : commands) {
    if (command.app->parsed()) return command.run();
  }
  return tizo::tools::kExitUsage;
}
