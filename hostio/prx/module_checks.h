// The checks a built module must pass before anyone copies it to a console,
// each one about what the console's loader and processor will do with it:
//
// - instructions: every word of every executable section is an instruction
//   the console's processor has (allegrex.h);
// - relocations: every one is of a type the loader applies, inside the loaded
//   bytes of its segment, and every HI16 is directly followed by its LO16;
// - imports: the import table is exactly the one list of platform calls
//   (platform/imports.h): its libraries with their attributes, each call's
//   NID the SHA-1 rule's, every stub still in its unlinked form;
// - record and exports: the module record says what the expected module
//   says, both ways of finding it agree, the export table holds the system
//   library with module_start (the entry point), module_stop and module_info
//   (the record), and the zero words stand around both tables.
//
// Host code. Each check returns its failures, one line each; none means it
// passed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostio/prx/module_reader.h"

namespace tizo::prx {

struct CheckReport {
  std::string name;     // "instructions", "relocations", "imports", "record and exports"
  std::string summary;  // what was checked, for a passing check
  std::vector<std::string> failures;
};

struct ExpectedRecord {
  std::string_view name;
  uint16_t attribute = 0;
  uint8_t version_major = 0;
  uint8_t version_minor = 0;
};

CheckReport check_instructions(const Module& module);
CheckReport check_relocations(const Module& module);
CheckReport check_imports(const Module& module);
CheckReport check_record_and_exports(const Module& module, const ExpectedRecord& expected);

// Every check above, in that order, each line printable.
std::vector<CheckReport> check_module(const Module& module, const ExpectedRecord& expected);

}  // namespace tizo::prx
