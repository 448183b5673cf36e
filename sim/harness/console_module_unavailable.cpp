// The console's cross build runs no emulated processor (it has no Unicorn),
// so it can only run the plugin built for the host.
#include "sim/harness/console_module.h"

#include "sim/model/kernel/fatal.h"

namespace sim {

bool console_modules_available() { return false; }

LoadedModule& load_console_module(Console& /*console*/, const std::string& path) {
  fatal("cannot run %s: this build of the simulator has no emulated processor", path.c_str());
}

}  // namespace sim
