// The one way a fuzz target reports a broken property: it names the property
// on stderr and aborts, which libFuzzer (and the corpus replay) records as a
// crash with the input that caused it. Host code for the fuzz targets only.
#pragma once

#include <cstdio>
#include <cstdlib>

// For the harness's own checks, which walk whole frames: coverage counters and
// comparison hooks there would slow the fuzzer down without steering it
// anywhere new in the code under test.
#if defined(__clang__)
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_NO_COVERAGE
#endif

inline void fuzz_require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "fuzz property broken: %s\n", property);
    std::abort();
  }
}
