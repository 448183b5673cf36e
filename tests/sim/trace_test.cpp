// The trace of platform calls, and runs that replay exactly from a seed.
#include "sim/model/kernel/trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console_fixture.h"
#include "platform/errors.h"
#include "platform/loadcore.h"

namespace {

class TraceTest : public ConsoleTest {};

TEST_F(TraceTest, RecordsTimeThreadArgumentsAndResultOfEachCall) {
  // The delay is stamped with its start time, 0. The calls after it are stamped 210, the time the
  // delay returned.
  spawn("writer", 20, [] {
    sceKernelDelayThread(100);
    const int32_t sema = sceKernelCreateSema("cmd", 0, 2, 2, nullptr);
    sceKernelSignalSema(sema, 1);
    sceKernelFindModuleByName("VshControl");
  });
  console().run_for(1000);
  const std::string text = console().format_trace();
  EXPECT_NE(text.find("0 writer sceKernelDelayThread(100) = 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("210 writer sceKernelCreateSema(\"cmd\", 0x0, 2, 2, null) = "),
            std::string::npos)
      << text;
  // The semaphore's id varies between runs, so the signal line is matched in two pieces. The
  // semaphore was created full (2 of 2), so the signal is refused, and the trace prints the result
  // in hex.
  EXPECT_NE(text.find("210 writer sceKernelSignalSema("), std::string::npos) << text;
  EXPECT_NE(text.find(", 1) = 0x800201AE\n"), std::string::npos) << text;
  EXPECT_NE(text.find("210 writer sceKernelFindModuleByName(\"VshControl\") = 0\n"),
            std::string::npos)
      << text;

  // calls() lists one function's records in order. Each record keeps both its start and end times.
  const sim::TraceRecord& delay = *console().trace().calls("sceKernelDelayThread")[0];
  EXPECT_EQ(delay.time_us, 0u);
  EXPECT_EQ(delay.end_us, 210u);
  EXPECT_EQ(delay.thread_id, console().scheduler().find_thread("writer"));
  EXPECT_TRUE(delay.returned);
  EXPECT_EQ(delay.result, 0);
}

TEST_F(TraceTest, ACallThatNeverReturnsStaysOpen) {
  const int32_t sema = sceKernelCreateSema("s", 0, 0, 1, nullptr);
  const int32_t waiter = spawn("waiter", 20, [&] { sceKernelWaitSema(sema, 1, nullptr); });
  console().run_for(100);
  // The thread is terminated while blocked, so its wait never returns and the record stays open
  // with returned false.
  sceKernelTerminateDeleteThread(waiter);
  const sim::TraceRecord& wait = *console().trace().calls("sceKernelWaitSema")[0];
  EXPECT_FALSE(wait.returned);
}

TEST_F(TraceTest, SwitchedOffItRecordsNothing) {
  sim::Config config;
  config.trace = false;
  // remake rebuilds the fixture's console from the given config, here with tracing off.
  remake(config);
  spawn("sleeper", 20, [] { sceKernelDelayThread(10); });
  console().run_for(1000);
  EXPECT_TRUE(console().trace().records().empty());
}

// Three threads that sleep, signal and wait, with jitter on every wake-up:
// which thread gets where first depends on every draw of the generator.
std::string jittery_run(uint64_t seed) {
  sim::Config config;
  config.seed = seed;
  config.scheduler.jitter_max_us = 300;
  sim::Console console(config);
  // The thread entries below are captureless lambdas so that they convert to the function pointers
  // sceKernelCreateThread takes. The semaphore id they share therefore has to be static.
  static int32_t sema;
  sema = sceKernelCreateSema("s", 0, 0, 4, nullptr);
  auto poster = [](uint32_t, void*) -> int32_t {
    for (;;) {
      sceKernelDelayThread(1000);
      sceKernelSignalSema(sema, 1);
    }
  };
  auto waiter = [](uint32_t, void*) -> int32_t {
    for (;;) {
      sceKernelWaitSema(sema, 1, nullptr);
      sceKernelDelayThread(500);
    }
  };
  auto looker = [](uint32_t, void*) -> int32_t {
    for (;;) {
      sceKernelFindModuleByName("VshControl");
      sceKernelDelayThread(1);
    }
  };
  sceKernelStartThread(sceKernelCreateThread("poster", poster, 16, 0x1000, 0, nullptr), 0, nullptr);
  sceKernelStartThread(sceKernelCreateThread("waiter", waiter, 1, 0x1000, 0, nullptr), 0, nullptr);
  // Priorities 1, 16 and 64, plus up to 300 us of jitter on each wake-up, make the interleaving
  // depend on the generator's draws.
  sceKernelStartThread(sceKernelCreateThread("looker", looker, 64, 0x1000, 0, nullptr), 0, nullptr);
  console.run_for(200000);
  return console.format_trace();
}

TEST(Replay, TheSameSeedGivesTheSameTraceAndAnotherSeedAnother) {
  const std::string first = jittery_run(7);
  // A long trace makes the comparisons meaningful: seed 7 must reproduce it byte for byte, and
  // seed 8 must differ from it.
  EXPECT_GT(first.size(), 10000u);
  EXPECT_EQ(jittery_run(7), first);
  EXPECT_NE(jittery_run(8), first);
}

}  // namespace
