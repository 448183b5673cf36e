// A readable account of a module file: the ELF header's facts, the module
// record, the load segments, the sizes of code, data and bss, the exports and
// imports with the names of the NIDs this project knows (the system library's
// and the list of platform calls), and the relocations by type. What
// `tizo-prx inspect` prints. Host code.
#pragma once

#include <string>

#include "hostio/prx/module_reader.h"

namespace tizo::prx {

std::string describe_module(const Module& module);

}  // namespace tizo::prx
