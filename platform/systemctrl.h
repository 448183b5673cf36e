// SystemCtrlForKernel (custom firmware): the start-module hook.
#pragma once

#include <cstdint>

#include "platform/loadcore.h"

extern "C" {

// Called with the record of each module just before its start routine runs, on
// the thread that starts it. A handler is expected to call the one it replaced.
typedef int32_t (*StartModuleHandler)(SceModule* module);

// Installs handler (null removes it) and returns the previous one, or null.
// Does not block.
StartModuleHandler sctrlHENSetStartModuleHandler(StartModuleHandler handler);

}  // extern "C"
