// What a module built for a PC's simulated console needs besides the shared
// code: the module record, whose table addresses stay zero because that
// console's loader reads only the name, attribute and version. The export and
// import tables, and the C library, are the host's (module_console.cpp holds
// the console's).
#include "plugin/module_entry.h"

extern "C" const module_file::ModuleInfo<uint32_t> module_info = tizo_module_info<uint32_t>(0, 0, 0, 0, 0);
