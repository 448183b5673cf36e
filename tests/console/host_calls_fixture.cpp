// A module that calls what the console has (a platform function, memset, a
// 64-bit division) and what it has not (the C++ allocator, the host C
// library's malloc and rand, a thread-safe static's guard). Never linked or
// run: the object file is the fixture.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/threadman.h"

int32_t* make_counter() {
  return new int32_t(0);
}

void* take(uint32_t size_bytes) {
  return std::malloc(size_bytes);
}

int32_t next_ticket() {
  static const int32_t first = std::rand();
  return first;
}

void clear(uint8_t* bytes, uint32_t count) {
  std::memset(bytes, 0, count);
}

uint64_t per_frame(uint64_t total, uint64_t frames) {
  return total / frames;
}

void nap() {
  sceKernelDelayThread(100);
}
