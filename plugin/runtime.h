// The few C library routines the module's code needs, for a module that links
// no C library: the compiler calls memcpy and memset for copies and clears of
// its own, and the code compares names with strcmp. The console's own build
// defines those three symbols with these (module_console.cpp); host builds
// keep their C library's, and tests check these against it.
//
// Words move four bytes at a time once the addresses allow it: the work
// buffer's 139,840-byte clear and the tracker's copies are frequent enough to
// matter on the console. The console traps a misaligned word, so a copy whose
// source and destination disagree in alignment goes byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime {

// A word that may alias any object, as the C library's own routines may.
using Word [[gnu::may_alias]] = uint32_t;

inline void* fill_bytes(void* destination, int value, std::size_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  const auto byte = static_cast<unsigned char>(value);
  while (count > 0 && (reinterpret_cast<uintptr_t>(out) & 3u) != 0) {
    *out++ = byte;
    --count;
  }
  const Word word = 0x01010101u * byte;
  // Four words a step, so that the loop's own instructions spread over four
  // stores.
  for (; count >= 16; count -= 16, out += 16) {
    auto* words = static_cast<Word*>(static_cast<void*>(out));
    words[0] = word;
    words[1] = word;
    words[2] = word;
    words[3] = word;
  }
  for (; count >= 4; count -= 4, out += 4) {
    *static_cast<Word*>(static_cast<void*>(out)) = word;
  }
  while (count > 0) {
    *out++ = byte;
    --count;
  }
  return destination;
}

// The ranges must not overlap.
inline void* copy_bytes(void* destination, const void* source, std::size_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  const auto* in = static_cast<const unsigned char*>(source);
  if (((reinterpret_cast<uintptr_t>(out) ^ reinterpret_cast<uintptr_t>(in)) & 3u) == 0) {
    while (count > 0 && (reinterpret_cast<uintptr_t>(out) & 3u) != 0) {
      *out++ = *in++;
      --count;
    }
    for (; count >= 4; count -= 4, out += 4, in += 4) {
      *static_cast<Word*>(static_cast<void*>(out)) = *static_cast<const Word*>(static_cast<const void*>(in));
    }
  }
  while (count > 0) {
    *out++ = *in++;
    --count;
  }
  return destination;
}

// Compares as unsigned bytes, as strcmp does: negative, zero or positive.
inline int compare_text(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  return static_cast<int>(*x) - static_cast<int>(*y);
}

}  // namespace runtime
