// The one way a fuzz target reports a broken property: it names the property
// on stderr and aborts, which libFuzzer (and the corpus replay) records as a
// crash with the input that caused it. Host code for the fuzz targets only.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void fuzz_require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "fuzz property broken: %s\n", property);
    std::abort();
  }
}
