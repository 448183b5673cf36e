// tizo-sim: the command-line program around the host build of the plugin.
#include <iostream>
#include <vector>

#include "tools/commands.h"

int main(int argc, char** argv) {
  CLI::App program("tizo-sim: runs tizo's analysis on the host", "tizo-sim");
  program.require_subcommand(1);
  const std::vector<tizo::tools::Command> commands = {tizo::tools::add_analyze_command(program)};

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
