// A test program as the console's test suite runs them, on the simulated
// console: a main thread at priority 0x20, a probe thread `resched` at the
// same priority for the checkpoint lines, a text buffer flushed at section
// breaks, and threads whose bodies are lambdas.
//
// Checkpoint lines start with "[r] " when the probe ran since the previous
// checkpoint, else "[x] ": each checkpoint terminates the probe, writes its
// line, and starts the probe again behind the threads ready at 0x20. Text
// goes to the buffer (append) or straight out (print); what a program printed
// comes back from run() as lines, in the order it reached the output.
//
// Thread bodies run on simulated threads and may be terminated while they
// block, so they keep no heap-owning locals across a blocking call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/threadman.h"
#include "sim/model/kernel/console.h"

namespace conformance {

// printf into a std::string.
std::string strf(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Program {
 public:
  using Body = std::function<int32_t(uint32_t args, void* argp)>;
  static constexpr int32_t kMainPriority = 0x20;

  explicit Program(const sim::Config& config = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs main as the program's main thread until it returns; what was
  // printed, one entry a line.
  std::vector<std::string> run(const std::function<void()>& main);

  sim::Console& console() { return *console_; }

  // Output.
  void print(const std::string& text);   // straight out
  void append(const std::string& text);  // into the buffer
  void flush();
  void checkpoint(const std::string& text);
  // What a checkpoint does, without its line: for recorded blocks that leave
  // out the line before them.
  void restart_probe();
  // A section break: a blank line if the buffer holds anything, the buffer
  // out, then the title as a checkpoint line with a clear probe flag.
  void section(const std::string& title);
  // The checkpoint prefix: a printf format with one %c for 'r' or 'x'.
  void set_marker_format(const char* format) { marker_format_ = format; }

  // A thread whose body is a lambda; its entry is this program's trampoline.
  int32_t create_thread(const char* name, int32_t priority, int32_t stack_bytes, uint32_t attribute,
                        Body body);
  // That trampoline: the program's own code, where every thread of it starts.
  static SceKernelThreadEntry entry() { return &Program::trampoline; }

  // The time the procedure's own code takes on the console, which the
  // simulated console does not count for host code: the calling thread keeps
  // the processor while the clock moves and timers fire.
  void spend_us(uint64_t us);
  // The same in processor cycles, for a time that ends between whole
  // microseconds.
  void spend_cycles(uint64_t cycles);

 private:
  static int32_t trampoline(uint32_t args, void* argp);

  std::unique_ptr<sim::Console> console_;
  std::map<int32_t, Body> bodies_;
  std::string printed_;
  std::string pending_;
  const char* marker_format_ = "[%c] ";
  int32_t probe_ = -1;
  bool probe_ran_ = false;
};

// The program running now (thread bodies reach it through this).
Program& program();

}  // namespace conformance
