// What the plugin's heavy routines cost the console, by the call: MIPS
// instructions of the console's build, counted under qemu by
// scripts/count-mips over the sample camera frames (its "per-frame NAME N"
// lines). The simulated console charges each call of these routines that
// many instructions, at the console's clock and cycles per instruction
// (sim/model/kernel/cpu.h), whatever the host's build runs inside it; the
// rest of the plugin's code is charged by the basic block. Calibration and
// the test that pins it: docs/console-time.md.
#pragma once

#include <vector>

#include "sim/model/kernel/console.h"

namespace sim {

const std::vector<Console::RoutineCost>& plugin_routine_costs();

}  // namespace sim
