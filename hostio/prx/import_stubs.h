// The module's import tables and stubs, written as assembly for the console's
// build from the one list of platform calls (platform/imports.h).
//
// For each library: an import entry in .lib.stub (weak or not as the list
// says), its NIDs in .rodata.sceNid and, in .sceStub.text, one 8-byte stub per
// call, a global function of the call's name that returns at once (jr ra;
// nop) until the loader links it. Host code.
#pragma once

#include <string>

namespace tizo::prx {

std::string import_stubs_assembly();

}  // namespace tizo::prx
