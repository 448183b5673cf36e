// What the plugin's heavy routines cost the console, by the call, when the
// host build of the plugin runs: the instructions tizo.prx's own code
// executes for them on the emulated processor over the sample camera frames,
// measured by tizo-costs into plugin_costs_measured.inc (routine_costs.h says
// how; CTest's plugin_costs_match_tizo_prx holds the file to tizo.prx). The
// simulated console charges each call of these routines that many
// instructions, at the console's clock and cycles per instruction
// (sim/model/kernel/cpu.h), whatever the host's build runs inside it; the
// rest of the host build's code is charged by the basic block. tizo.prx
// itself needs none of this: its time is the instructions it executes.
// More in docs/console-time.md.
#pragma once

#include <vector>

#include "sim/model/kernel/console.h"

namespace sim {

const std::vector<Console::RoutineCost>& plugin_routine_costs();

}  // namespace sim
