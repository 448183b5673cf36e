// Where a module's functions lie in memory, read from its debug information:
// the out-of-line copy of a function and every copy the compiler inlined into
// another function, each as address ranges. The CPU meter (cpu.h) finds the
// routines it charges by the call this way, so that they are found whatever
// the compiler chose to inline in this build.
//
// Functions are named as written in the source, without their namespace or
// parameters. The file is read once per process; later loads of the same
// file reuse what was read, moved to where the new load lies.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/model/kernel/cpu.h"

namespace sim {

// The ranges of each named function in the module file at path, loaded at
// load_base. A name the file does not define gets no entry. Fatal when the
// file has no debug information.
std::map<std::string, std::vector<MeteredRoutine::Range>> module_function_ranges(
    const std::string& path, uintptr_t load_base, const std::vector<std::string>& names);

}  // namespace sim
