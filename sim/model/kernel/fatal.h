// Fatal errors of the simulated console: misuse by a test or a device model
// (a blocking call outside a simulated thread, a missing module file). They
// print one line to stderr and abort; nothing is thrown, because the frames in
// between belong to console code built without exceptions.
#pragma once

namespace sim {

[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sim
