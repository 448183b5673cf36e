/*
 * Hosts one conformance program on a simulated console. The constructor registers it as the global
 * that program() returns. create_thread maps each new thread id to a lambda body that the shared
 * trampoline looks up. run starts a main thread and drives the console in 1 ms steps until that
 * thread returns. Output goes either straight to printed_ or into pending_, which reaches printed_
 * only on flush; checkpoint lines go through pending_ too. The resched probe thread is restarted
 * at each checkpoint, and probe_ran_ records whether it got the processor in between.
 */
#include "tests/conformance/program.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "platform/threadman.h"
#include "sim/model/devices/latencies.h"
#include "sim/model/kernel/kernel_extras.h"
#include "sim/model/kernel/cpu.h"
#include "sim/model/kernel/scheduler.h"

namespace conformance {

namespace {

Program* g_program = nullptr;

// Long enough for every recorded procedure, which all end within seconds.
constexpr uint64_t kRunLimitUs = 60'000'000;
constexpr uint64_t kRunStepUs = 1000;

}  // namespace

std::string strf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char text[1024];
  // vsnprintf cuts off output past 1023 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

Program& program() {
  // Requires a live Program; g_program is the one most recently constructed.
  return *g_program;
}

Program::Program(const sim::Config& config) : console_(std::make_unique<sim::Console>(config)) {
  sim::use_console_latencies(*console_);
  g_program = this;
}

Program::~Program() {
  // The console is destroyed while g_program still points here.
  console_.reset();
  g_program = nullptr;
}

int32_t Program::trampoline(uint32_t args, void* argp) {
  // at throws std::out_of_range for a thread whose id has no body, such as one created with
  // entry() outside create_thread.
  Body& body = g_program->bodies_.at(sceKernelGetThreadId());
  return body(args, argp);
}

int32_t Program::create_thread(const char* name, int32_t priority, int32_t stack_bytes,
                               uint32_t attribute, Body body) {
  const int32_t id =
      sceKernelCreateThread(name, &Program::trampoline, priority, stack_bytes, attribute, nullptr);
  // A failed create returns its negative error and stores no body.
  if (id > 0) {
    bodies_[id] = std::move(body);
  }
  return id;
}

std::vector<std::string> Program::run(const std::function<void()>& main) {
  bool main_done = false;
  const int32_t main_id = create_thread("main", kMainPriority, 0x10000, 0, [&](uint32_t, void*) {
    probe_ = create_thread("resched", kMainPriority, 0x1000, 0, [this](uint32_t, void*) {
      probe_ran_ = true;
      return 0;
    });
    main();
    flush();
    main_done = true;
    return 0;
  });
  EXPECT_GT(main_id, 0);
  EXPECT_EQ(sceKernelStartThread(main_id, 0, nullptr), 0);
  // Time here is simulated time, checked every kRunStepUs. A main that never returns stops at 60 s
  // and fails the expectation below.
  while (!main_done && console_->now_us() < kRunLimitUs) {
    console_->run_for(kRunStepUs);
  }
  EXPECT_TRUE(main_done) << "the program's main thread never returned";
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Splits on '\n': "a\n\nb\n" gives a, an empty line, then b. A final newline adds no empty
  // entry.
  while (at < printed_.size()) {
    std::size_t end = printed_.find('\n', at);
    if (end == std::string::npos) {
      end = printed_.size();
    }
    lines.push_back(printed_.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

void Program::print(const std::string& text) {
  printed_ += text;
}

void Program::append(const std::string& text) {
  pending_ += text;
}

void Program::flush() {
  printed_ += pending_;
  pending_.clear();
}

void Program::checkpoint(const std::string& text) {
  // The marker is taken before the probe is stopped, from whether it ran since its last restart.
  append(strf(marker_format_, probe_ran_ ? 'r' : 'x'));
  sceKernelTerminateThread(probe_);
  append(text);
  append("\n");
  probe_ran_ = false;
  sceKernelStartThread(probe_, 0, nullptr);
}

void Program::restart_probe() {
  sceKernelTerminateThread(probe_);
  probe_ran_ = false;
  sceKernelStartThread(probe_, 0, nullptr);
}

void Program::section(const std::string& title) {
  // Only a non-empty buffer gets the blank line, so consecutive sections add none.
  if (!pending_.empty()) {
    append("\n");
  }
  flush();
  probe_ran_ = false;
  checkpoint(title);
}

void Program::spend_us(uint64_t us) {
  spend_cycles(us * sim::kCyclesPerUs);
}

void Program::spend_cycles(uint64_t cycles) {
  console_->scheduler().compute_current(cycles);
}

}  // namespace conformance
