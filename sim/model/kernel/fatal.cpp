/*
 * Prints the message with a fixed prefix as one line on stderr, then aborts without unwinding.
 */
#include "sim/model/kernel/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace sim {

void fatal(const char* format, ...) {
  std::fputs("simulated console: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace sim
