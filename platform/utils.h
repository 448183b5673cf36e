// UtilsForUser: the processor's data cache.
#pragma once

#include <cstdint>

extern "C" {

// Writes every dirty line of the data cache back to memory, so that devices
// reading memory directly (the decoder, the display) see what the CPU wrote.
// Does not block; costs a few microseconds. Returns 0.
int32_t sceKernelDcacheWritebackAll(void);

}  // extern "C"
