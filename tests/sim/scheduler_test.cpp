// The scheduler as the plugin relies on it: strict priorities, FIFO within a
// level, preemption inside the readying call, the console's delay rounding,
// termination wherever a thread is, and events at virtual times.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "platform/errors.h"
#include "platform/loadcore.h"
#include "sim/model/kernel/semaphores.h"
#include "sim/model/kernel/wait_queue.h"

namespace {

using Log = std::vector<std::string>;

// Used only where creation is refused, so it never runs.
int32_t noop_entry(uint32_t /*args*/, void* /*argp*/) {
  return 0;
}

struct SignalCase {
  // Lower numbers are more urgent: 16 outranks the signaller, 48 does not.
  int32_t waiter_priority;  // the signaller runs at 32
  Log expected;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << "waiter at priority " << c.waiter_priority;
}

class SignalPreemption : public ConsoleTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalPreemption, OnlyAMoreUrgentWaiterRunsBeforeTheSignallerContinues) {
  // Count starts at 0, so the waiter blocks at time 0 until the signal.
  const int32_t sema = sceKernelCreateSema("s", 0, 0, 1, nullptr);
  spawn("waiter", GetParam().waiter_priority, [&] {
    sceKernelWaitSema(sema, 1, nullptr);
    note("waiter woke");
  });
  spawn("signaller", 32, [&] {
    // 1000 us is rounded to 1010 us, the time in every expected line.
    sceKernelDelayThread(1000);
    note("signalling");
    // Only a more urgent waiter runs inside this call; an equal or less urgent one waits until the
    // signaller itself ends.
    sceKernelSignalSema(sema, 1);
    note("signaller continues");
  });
  console().run_for(5000);
  EXPECT_EQ(log(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    ByWaiterPriority, SignalPreemption,
    ::testing::Values(
        SignalCase{16, {"1010 signalling", "1010 waiter woke", "1010 signaller continues"}},
        SignalCase{32, {"1010 signalling", "1010 signaller continues", "1010 waiter woke"}},
        SignalCase{48, {"1010 signalling", "1010 signaller continues", "1010 waiter woke"}}));

class SchedulerTest : public ConsoleTest {};

TEST_F(SchedulerTest, ThreadsOfOneLevelRunInTheOrderTheyBecameReady) {
  for (const char* name : {"a", "b", "c"}) {
    // Each thread logs, sleeps 500 us (510 after rounding) and logs again; they wake in the order
    // they went to sleep.
    spawn(name, 20, [this, name] {
      note(name);
      sceKernelDelayThread(500);
      note(name);
    });
  }
  console().run_for(1000);
  EXPECT_EQ(log(), (Log{"0 a", "0 b", "0 c", "510 a", "510 b", "510 c"}));
}

TEST_F(SchedulerTest, APreemptedThreadGoesBackToTheFrontOfItsLevel) {
  // Created dormant, so it runs only once a starts it.
  const int32_t urgent = create("urgent", 10, [&] {
    note("urgent");
    sceKernelDelayThread(100);
  });
  spawn("a", 20, [&] {
    note("a starts urgent");
    // urgent outranks a and runs inside this call until its sleep; a then resumes ahead of b,
    // which was ready at the same level all along.
    start(urgent);
    note("a continues");
  });
  spawn("b", 20, [&] { note("b"); });
  console().run_for(1000);
  EXPECT_EQ(log(), (Log{"0 a starts urgent", "0 urgent", "0 a continues", "0 b"}));
}

TEST_F(SchedulerTest, ALessUrgentThreadRunsOnlyWhileTheMoreUrgentOneIsBlocked) {
  // Steps of 1010 and 210 us meet every 21210 us, when both wake at once.
  const int32_t urgent = spawn("urgent", 16, [] {
    for (;;) {
      // Sleeps of 1000 us take 1010 us.
      sceKernelDelayThread(1000);
    }
  });
  int runs = 0;
  int runs_while_urgent_not_waiting = 0;
  spawn("lazy", 64, [&] {
    for (;;) {
      ++runs;
      // Every time lazy runs, urgent must be blocked in its sleep, even at the instants when both
      // wake together.
      if (console().scheduler().thread(urgent)->state != sim::ThreadState::waiting) {
        ++runs_while_urgent_not_waiting;
      }
      // A zero delay still takes 210 us, about 476 runs in 100000 us, which is where the bound of
      // 400 comes from.
      sceKernelDelayThread(0);
    }
  });
  console().run_for(100000);
  EXPECT_GT(runs, 400);
  EXPECT_EQ(runs_while_urgent_not_waiting, 0);
}

TEST_F(SchedulerTest, AThreadThatNeverBlocksStarvesLessUrgentOnes) {
  int lookups = 0;
  int lookups_seen_by_lazy = -1;
  spawn("busy", 16, [&] {
    // Lookups never block, so busy keeps the processor through all 1000 of them.
    for (; lookups < 1000; ++lookups) {
      sceKernelFindModuleByName("nothing");
    }
    sceKernelDelayThread(10);
  });
  // lazy first runs only after busy sleeps, so it sees the final count.
  spawn("lazy", 64, [&] { lookups_seen_by_lazy = lookups; });
  console().run_for(1000);
  EXPECT_EQ(lookups_seen_by_lazy, 1000);
}

struct DelayCase {
  uint32_t asked_us;
  uint64_t takes_us;
};

void PrintTo(const DelayCase& c, std::ostream* os) {
  *os << c.asked_us << " us asked";
}

class DelayRounding : public ConsoleTest, public ::testing::WithParamInterface<DelayCase> {};

// The delay is measured between two clock reads taken on the sleeper itself.
TEST_P(DelayRounding, SleepsAsTheConsoleDoes) {
  uint64_t took_us = 0;
  spawn("sleeper", 20, [&] {
    const uint64_t start = now();
    sceKernelDelayThread(GetParam().asked_us);
    took_us = now() - start;
  });
  console().run_for(100000);
  EXPECT_EQ(took_us, GetParam().takes_us);
}

INSTANTIATE_TEST_SUITE_P(Console, DelayRounding,
                         ::testing::Values(DelayCase{0, 210}, DelayCase{1, 210}, DelayCase{10, 210},
                                           DelayCase{199, 210}, DelayCase{200, 210},
                                           DelayCase{201, 211}, DelayCase{7000, 7010}));

TEST_F(SchedulerTest, DelayRoundingIsASetting) {
  sim::Config config;
  // With all three delay settings at 0 a delay takes exactly what it asks: wakes at 0, 0+1 = 1 and
  // 1+199 = 200.
  config.scheduler.delay = {0, 0, 0};
  remake(config);
  spawn("sleeper", 20, [&] {
    for (uint32_t us : {0u, 1u, 199u}) {
      sceKernelDelayThread(us);
      note("woke");
    }
  });
  console().run_for(1000);
  EXPECT_EQ(log(), (Log{"0 woke", "1 woke", "200 woke"}));
}

TEST_F(SchedulerTest, AZeroDelayStillLetsAnEqualThreadRun) {
  spawn("a", 20, [&] {
    note("a");
    // Even a zero delay lets b run at 0; a comes back after the 210 us minimum.
    sceKernelDelayThread(0);
    note("a");
  });
  spawn("b", 20, [&] { note("b"); });
  console().run_for(1000);
  EXPECT_EQ(log(), (Log{"0 a", "0 b", "210 a"}));
}

// Where the victim is at the moment it is terminated.
enum class BlockedIn { semaphore, sleep, ready_after_preemption };

void PrintTo(BlockedIn where, std::ostream* os) {
  *os << (where == BlockedIn::semaphore ? "in a semaphore wait"
          : where == BlockedIn::sleep   ? "in a sleep"
                                        : "ready after a preemption");
}

class Termination : public ConsoleTest, public ::testing::WithParamInterface<BlockedIn> {};

TEST_P(Termination, EndsTheThreadWhereverItIsAndItNeverRunsAgain) {
  const int32_t sema = sceKernelCreateSema("s", 0, 0, 1, nullptr);
  int32_t victim = -1;
  // Outranks the victim, so starting it preempts the victim at once.
  const int32_t killer =
      create("killer", 10, [&] { EXPECT_EQ(sceKernelTerminateDeleteThread(victim), 0); });
  victim = spawn("victim", 32, [&] {
    switch (GetParam()) {
      case BlockedIn::semaphore:
        sceKernelWaitSema(sema, 1, nullptr);
        break;
      case BlockedIn::sleep:
        sceKernelDelayThread(1000);
        break;
      case BlockedIn::ready_after_preemption:
        // The killer runs inside this start and terminates the victim while the victim is still
        // ready.
        start(killer);
        break;
    }
    note("victim ran on");
  });
  console().run_for(100);
  // In the other two cases the victim is blocked by 100 us and is terminated from outside.
  if (GetParam() != BlockedIn::ready_after_preemption) {
    EXPECT_EQ(sceKernelTerminateDeleteThread(victim), 0);
  }
  // The semaphore's count goes to nobody: the victim left its wait with nothing.
  EXPECT_EQ(sceKernelSignalSema(sema, 1), 0);
  console().run_for(5000);

  EXPECT_TRUE(log().empty());
  EXPECT_EQ(console().scheduler().thread(victim), nullptr);
  EXPECT_EQ(console().semaphores().find(sema)->count, 1);
  // A second termination of the deleted id reports it unknown.
  EXPECT_EQ(sceKernelTerminateDeleteThread(victim), psp_error::kUnknownThid);
}

INSTANTIATE_TEST_SUITE_P(Blocked, Termination,
                         ::testing::Values(BlockedIn::semaphore, BlockedIn::sleep,
                                           BlockedIn::ready_after_preemption));

TEST_F(SchedulerTest, ThreadCallsRefuseWhatTheConsoleRefuses) {
  const int32_t sleeper = spawn("sleeper", 20, [] { sceKernelDelayThread(1000); });
  int32_t self_result = 0;
  const int32_t self = spawn("self", 20, [&] {
    // A thread may not terminate itself; the call returns an error instead.
    self_result = sceKernelTerminateDeleteThread(console().scheduler().current_id());
  });
  console().run_for(100);
  EXPECT_EQ(self_result, psp_error::kIllegalThid);
  EXPECT_EQ(sceKernelTerminateDeleteThread(0), psp_error::kIllegalThid);
  EXPECT_EQ(sceKernelTerminateDeleteThread(123456), psp_error::kUnknownThid);
  // A thread that is asleep is not dormant and cannot be started.
  EXPECT_EQ(sceKernelStartThread(sleeper, 0, nullptr), psp_error::kNotDormant);
  EXPECT_EQ(sceKernelStartThread(123456, 0, nullptr), psp_error::kUnknownThid);
  // Priorities 0 and 128 are both refused.
  EXPECT_EQ(sceKernelCreateThread("t", &noop_entry, 0, 0x1000, 0, nullptr),
            psp_error::kIllegalPriority);
  EXPECT_EQ(sceKernelCreateThread("t", &noop_entry, 128, 0x1000, 0, nullptr),
            psp_error::kIllegalPriority);
  // A thread whose entry returned is dormant and can be started again.
  EXPECT_EQ(console().scheduler().thread(self)->state, sim::ThreadState::dormant);
  EXPECT_EQ(start(self), 0);
}

TEST_F(SchedulerTest, AThreadGetsItsOwnCopyOfTheStartArguments) {
  struct Seen {
    uint32_t length = 0;
    const void* pointer = nullptr;
    uint32_t first_word = 0;
  };
  // Static so the entry can be a lambda without captures, which converts to the function pointer
  // thread creation takes.
  static Seen seen;
  auto entry = [](uint32_t args, void* argp) -> int32_t {
    seen.length = args;
    seen.pointer = argp;
    seen.first_word = *static_cast<const uint32_t*>(argp);
    return sceKernelExitDeleteThread(0);
  };
  uint32_t words[2] = {0xC0FFEE, 7};
  const int32_t id = sceKernelCreateThread("reader", entry, 20, 0x1000, 0, nullptr);
  sceKernelStartThread(id, sizeof words, words);
  // The start has already copied the words, so the thread reads 0xC0FFEE.
  words[0] = 0;  // changed after the start: the thread must not see it
  console().run_for(100);
  EXPECT_EQ(seen.length, sizeof words);
  EXPECT_NE(seen.pointer, static_cast<const void*>(words));
  EXPECT_EQ(seen.first_word, 0xC0FFEEu);
  // ExitDelete removes the thread when its entry leaves.
  EXPECT_EQ(console().scheduler().thread(id), nullptr);  // exit-and-delete
}

// A device in miniature: threads block in its queue until an event rings.
struct Doorbell : sim::Device {
  // The queue is bound to the console it schedules threads on.
  explicit Doorbell(sim::Console& console) : queue(console) {}
  sim::WaitQueue queue;
};

TEST_F(SchedulerTest, AnEventAtAVirtualTimeWakesADeviceWaiter) {
  Doorbell& bell = console().device<Doorbell>();
  spawn("listener", 20, [&] { note("got " + std::to_string(bell.queue.wait())); });
  int32_t thread_in_event = -1;
  console().at(5000, [&] {
    // Events run on no thread: current_id is 0 inside them.
    thread_in_event = console().scheduler().current_id();
    bell.queue.wake_one(42);
  });
  // Cancelled before it falls due, so the listener is woken only by the event at 5000.
  const uint64_t cancelled = console().at(3000, [&] { bell.queue.wake_one(1); });
  EXPECT_TRUE(console().cancel(cancelled));

  console().run_until(4999);
  EXPECT_TRUE(log().empty());
  // Returns false once nothing can run any more; the clock still moves on to 6000.
  EXPECT_FALSE(console().run_until(6000));  // nothing is left that could run
  EXPECT_EQ(log(), (Log{"5000 got 42"}));
  EXPECT_EQ(thread_in_event, 0);
  EXPECT_EQ(now(), 6000u);
}

TEST_F(SchedulerTest, ADeviceWaiterTerminatedInTheQueueLeavesIt) {
  Doorbell& bell = console().device<Doorbell>();
  const int32_t listener = spawn("listener", 20, [&] {
    bell.queue.wait();
    note("listener ran on");
  });
  console().run_for(100);
  EXPECT_EQ(bell.queue.size(), 1u);
  // Terminating a waiter removes it from the queue, so a later wake_one finds nobody and returns
  // false.
  sceKernelTerminateDeleteThread(listener);
  EXPECT_TRUE(bell.queue.empty());
  EXPECT_FALSE(bell.queue.wake_one(0));
}

TEST_F(SchedulerTest, ACallsLatencyBlocksOnlyItsCaller) {
  // Calls by this name take 5000 us; only the caller blocks, so the less urgent thread runs at 0
  // meanwhile.
  console().set_latency("sceKernelFindModuleByName", 5000);
  spawn("looker", 16, [&] {
    sceKernelFindModuleByName("VshControl");
    note("lookup returned");
  });
  spawn("other", 64, [&] {
    note("other runs");
    sceKernelDelayThread(10000);
  });
  console().run_for(20000);
  EXPECT_EQ(log(), (Log{"0 other runs", "5000 lookup returned"}));
  // The trace keeps each call's start and end times in us.
  const sim::TraceRecord* lookup = console().trace().calls("sceKernelFindModuleByName")[0];
  EXPECT_EQ(lookup->time_us, 0u);
  EXPECT_EQ(lookup->end_us, 5000u);
}

// Time a thread spends working, as a test models a procedure's own code:
// threads of its level wait, a more urgent one whose timer falls due in the
// middle runs at once, and the worker then goes on to the end of its time.
TEST_F(SchedulerTest, AThreadSpendingTimeKeepsTheProcessorFromItsEqualsButNotFromTheMoreUrgent) {
  spawn("urgent", 10, [&] {
    sceKernelDelayThread(300);
    note("urgent");
  });
  spawn("busy", 20, [&] {
    note("busy starts");
    // Holds the processor for 1000 us: urgent's 300 us sleep (310 after rounding) interrupts it,
    // while equal waits until the end.
    console().scheduler().spend_current(1000);
    note("busy ends");
  });
  spawn("equal", 20, [&] { note("equal"); });
  console().run_for(2000);
  EXPECT_EQ(log(), (Log{"0 busy starts", "310 urgent", "1000 busy ends", "1000 equal"}));
}

}  // namespace
