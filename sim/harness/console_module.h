// Loading a module file of the console's own (tizo.prx) into a simulated
// console, on its emulated processor, as the firmware's plugin loader does:
// module_start runs once the console runs.
//
// Two backends, chosen by the build: console_module_cpu.cpp on the host,
// where the emulated processor exists, and console_module_unavailable.cpp in
// the console's cross build, which has none and reports so. Host code, on the
// thread that runs the console.
#pragma once

#include <string>

#include "sim/model/kernel/modules.h"

namespace sim {

class Console;

// Whether this build can run a console module file.
bool console_modules_available();

// Loads the file at path; fatal, naming the file, when it cannot be loaded
// or this build has no emulated processor.
LoadedModule& load_console_module(Console& console, const std::string& path);

}  // namespace sim
