// The processor as threads share it: a thread that computes takes time, a
// more urgent thread whose wait ends meanwhile takes the processor at that
// instant, and the one it preempted goes on first among its equals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_fixture.h"
#include "platform/utils.h"
#include "sim/model/kernel/cpu.h"

namespace {

using Log = std::vector<std::string>;

constexpr uint64_t kMs = 1000;

class CpuTimeTest : public ConsoleTest {
 protected:
  void compute_ms(uint64_t ms) { console().scheduler().compute_current(ms * kMs * sim::kCyclesPerUs); }
};

TEST_F(CpuTimeTest, AMoreUrgentThreadTakesTheProcessorTheInstantItsSleepEnds) {
  spawn("worker", 40, [&] {
    compute_ms(3);
    note("worker done");
  });
  spawn("peer", 40, [&] { note("peer runs"); });
  spawn("urgent", 20, [&] {
    console().sleep_until(1 * kMs);
    note("urgent wakes");
    compute_ms(1);
    note("urgent done");
  });
  console().run_for(10 * kMs);
  // The worker's three milliseconds end a millisecond late, and it goes on
  // ahead of the peer that was ready all along.
  EXPECT_EQ(log(), (Log{"1000 urgent wakes", "2000 urgent done", "4000 worker done", "4000 peer runs"}));
  EXPECT_EQ(console().scheduler().cpu_cycles(console().scheduler().find_thread("worker")),
            3 * kMs * sim::kCyclesPerUs);
}

TEST_F(CpuTimeTest, ALessOrEquallyUrgentThreadWaitsForTheComputingOne) {
  spawn("worker", 30, [&] {
    compute_ms(2);
    note("worker done");
  });
  for (const int32_t priority : {30, 40}) {
    spawn(priority == 30 ? "equal" : "less", priority, [&, priority] {
      console().sleep_until(1 * kMs);
      note(priority == 30 ? "equal wakes" : "less wakes");
    });
  }
  console().run_for(10 * kMs);
  EXPECT_EQ(log(), (Log{"2000 worker done", "2000 equal wakes", "2000 less wakes"}));
}

TEST_F(CpuTimeTest, ARunStopsAComputingThreadAtItsEndAndTheNextRunGoesOn) {
  spawn("worker", 40, [&] {
    compute_ms(3);
    note("worker done");
  });
  console().run_until(1 * kMs);
  EXPECT_EQ(console().now_us(), 1 * kMs);
  EXPECT_TRUE(log().empty());
  console().run_until(10 * kMs);
  EXPECT_EQ(log(), Log{"3000 worker done"});
}

TEST_F(CpuTimeTest, WithoutPreemptionInsideCodeADeadlineIsSeenOnlyWhenTheComputationEnds) {
  sim::Config config;
  config.scheduler.preempt_in_code = false;
  remake(config);
  spawn("worker", 40, [&] {
    compute_ms(3);
    sceKernelDcacheWritebackAll();
    note("worker done");
  });
  spawn("urgent", 20, [&] {
    console().sleep_until(1 * kMs);
    note("urgent wakes");
  });
  console().run_for(10 * kMs);
  EXPECT_EQ(log(), (Log{"3000 urgent wakes", "3004 worker done"}));
}

TEST_F(CpuTimeTest, WritingTheDataCacheBackKeepsTheProcessorBusyFourMicroseconds) {
  spawn("writer", 40, [&] {
    sceKernelDcacheWritebackAll();
    note("written back");
  });
  console().run_for(1 * kMs);
  EXPECT_EQ(log(), Log{"4 written back"});
}

}  // namespace
