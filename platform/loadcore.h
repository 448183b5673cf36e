// LoadCoreForKernel: looking up loaded modules by name.
//
// The kernel's module record is laid out as on the console (32-bit words, the
// name at byte offset 8, at most 27 characters and a NUL). The plugin reads
// nothing of it but whether a lookup found one, and the name.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest module name the kernel keeps.
inline constexpr size_t kModuleNameMax = 27;

extern "C" {

struct SceModule {
  uint32_t next;        // offset 0: the kernel's link to the next record
  uint16_t attribute;   // offset 4
  uint8_t version[2];   // offset 6
  char name[kModuleNameMax + 1];  // offset 8: NUL-terminated
  uint32_t reserved[1]; // offset 36
  uint32_t text_addr;   // offset 40
  int32_t module_id;    // offset 44 (0x2C)
};

// Returns the record of the loaded module with exactly this name, or null.
// Does not block.
SceModule* sceKernelFindModuleByName(const char* name);

}  // extern "C"

static_assert(offsetof(SceModule, name) == 8, "the module name sits at byte offset 8");
static_assert(offsetof(SceModule, module_id) == 0x2C, "the module id sits at byte offset 0x2C");
