/*
 * Host backend: the console's emulated processor loads the module file and returns the loaded
 * module.
 */
#include "sim/harness/console_module.h"

#include "sim/model/cpu/processor.h"
#include "sim/model/kernel/console.h"

namespace sim {

bool console_modules_available() { return true; }

LoadedModule& load_console_module(Console& console, const std::string& path) {
  return console.device<Processor>().load_module(path);
}

}  // namespace sim
