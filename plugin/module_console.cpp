// What the console's module needs besides the shared code: the module record
// where the loader looks for it, the system library export with the entry
// points, and the C library routines the code calls (plugin/runtime.h). The
// import tables and stubs are generated from platform/imports.h; the linker
// script (cmake/prx/module.ld) places every table and defines the bounds used
// here. module_host.cpp is the simulated console's counterpart.
#include <cstddef>

#include "platform/module_file.h"
#include "plugin/module_entry.h"
#include "plugin/runtime.h"

extern "C" {

// From the linker script: the global pointer and the bounds of the export and
// import entries.
extern const char _gp[];
extern const char __lib_ent_top[];
extern const char __lib_ent_bottom[];
extern const char __lib_stub_top[];
extern const char __lib_stub_bottom[];

[[gnu::section(".rodata.sceModuleInfo"), gnu::aligned(16)]] extern const module_file::ModuleInfo<const void*>
    module_info = tizo_module_info<const void*>(_gp, __lib_ent_top, __lib_ent_bottom, __lib_stub_top,
                                                __lib_stub_bottom);

}  // extern "C"

static_assert(sizeof(module_file::ModuleInfo<const void*>) == 52, "the loader reads a 52-byte record");

namespace {

// The system library's table: function NIDs, variable NIDs, then the
// functions' and the variable's addresses in the same order.
struct SyslibTable {
  uint32_t nids[3];
  int32_t (*start)(uint32_t, void*);
  int32_t (*stop)(uint32_t, void*);
  const void* info;
};

[[gnu::section(".rodata.sceResident"), gnu::used]] const SyslibTable syslib_table = {
    {module_file::kNidModuleStart, module_file::kNidModuleStop, module_file::kNidModuleInfo},
    &module_start,
    &module_stop,
    &module_info,
};

[[gnu::section(".lib.ent"), gnu::used]] const module_file::LibraryEntry<const void*> syslib_entry = {
    nullptr, {0, 0}, module_file::kLibrarySyslib, module_file::kExportEntryWords, 1, 2, &syslib_table,
};

}  // namespace

// The module links no C library; these are the routines the compiler and the
// code call.
extern "C" {

void* memset(void* destination, int value, std::size_t count) {
  return runtime::fill_bytes(destination, value, count);
}

void* memcpy(void* destination, const void* source, std::size_t count) {
  return runtime::copy_bytes(destination, source, count);
}

int strcmp(const char* a, const char* b) {
  return runtime::compare_text(a, b);
}

}  // extern "C"
