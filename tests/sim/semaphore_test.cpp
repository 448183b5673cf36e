// Semaphores with the console's counts, queue order and error codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "platform/errors.h"
#include "sim/model/kernel/semaphores.h"

namespace {

using Log = std::vector<std::string>;

// Uses the console fixture unchanged: note() logs a line prefixed with the current console time in
// microseconds, as the expected logs below show.
class SemaphoreTest : public ConsoleTest {};

TEST_F(SemaphoreTest, CountTwoMaximumTwoWakesTwiceUnaskedAndRefusesAThirdPendingSignal) {
  // The plugin's command semaphore: created full, so the consumer's first two
  // waits return without any signal.
  const int32_t sema = sceKernelCreateSema("cmd", 0, 2, 2, nullptr);
  // The consumer at priority 1 runs before the poster at 16. Its first two waits take the initial
  // count of 2 at time 0, and then it sleeps.
  spawn("consumer", 1, [&] {
    for (int i = 0; i < 4; ++i) {
      sceKernelWaitSema(sema, 1, nullptr);
      note("woke");
      if (i == 1) {
        sceKernelDelayThread(1000);  // busy elsewhere while signals pile up
      }
    }
  });
  std::vector<int32_t> results;
  spawn("poster", 16, [&] {
    for (int i = 0; i < 3; ++i) {
      // While the consumer sleeps, the first two signals raise the count from 0 to 1 to 2. The
      // third would make 3, past the maximum of 2, so it is refused and the count stays 2.
      results.push_back(sceKernelSignalSema(sema, 1));
    }
  });
  // 5000 us covers the 1000 us sleep with room to spare. The consumer stops after four waits.
  console().run_for(5000);
  EXPECT_EQ(results, (std::vector<int32_t>{0, 0, psp_error::kSemaOverflow}));
  // Back from its sleep, the consumer finds 2 units pending, so its third and fourth wakes share
  // one timestamp. The refused signal adds nothing.
  EXPECT_EQ(log(), (Log{"0 woke", "0 woke", "1010 woke", "1010 woke"}));
  // Two units were accepted and two were taken after the sleep, so the count ends at 0.
  EXPECT_EQ(console().semaphores().find(sema)->count, 0);
}

TEST_F(SemaphoreTest, WaitersWakeInTheOrderTheyCameWhateverTheirPriority) {
  const int32_t sema = sceKernelCreateSema("s", 0, 0, 5, nullptr);
  for (auto [name, priority] :
       {std::pair{"low", 40}, std::pair{"high", 10}, std::pair{"mid", 30}}) {
    // The init-capture copies the name into the closure, which runs after this loop iteration has
    // ended.
    spawn(name, priority, [this, sema, name = name] {
      sceKernelWaitSema(sema, 1, nullptr);
      note(name);
    });
    console().run_for(10);  // they queue in this order
  }
  for (int i = 0; i < 3; ++i) {
    // Each signal of 1 releases one waiter. The 10 us run after it lets that waiter log before the
    // next signal.
    sceKernelSignalSema(sema, 1);
    console().run_for(10);
  }
  // Each spawn got 10 us to block, so the queue is low, high, mid. The signals at 30, 40 and 50 us
  // each wake the head of the queue, so high (priority 10) still comes after low (priority 40).
  EXPECT_EQ(log(), (Log{"30 low", "40 high", "50 mid"}));
}

TEST_F(SemaphoreTest, AWaiterThatCannotGoYetHoldsBackTheOnesBehindItUntilItIsTerminated) {
  const int32_t sema = sceKernelCreateSema("s", 0, 0, 5, nullptr);
  const int32_t greedy = spawn("greedy", 20, [&] {
    // Asks for 3 and, spawned first, heads the queue.
    sceKernelWaitSema(sema, 3, nullptr);
    note("greedy");
  });
  spawn("modest", 20, [&] {
    sceKernelWaitSema(sema, 1, nullptr);
    note("modest");
  });
  console().run_for(10);
  // The count becomes 2. That is not enough for greedy's 3, and modest, queued behind greedy, is
  // not served either.
  sceKernelSignalSema(sema, 2);
  console().run_for(10);
  EXPECT_TRUE(log().empty());
  // Removing the head of the queue lets the count of 2 reach modest, which takes 1 and leaves 1.
  sceKernelTerminateDeleteThread(greedy);
  console().run_for(10);
  EXPECT_EQ(log(), (Log{"20 modest"}));
  EXPECT_EQ(console().semaphores().find(sema)->count, 1);
}

TEST_F(SemaphoreTest, DeletingWakesEveryWaiterWithWaitDelete) {
  const int32_t sema = sceKernelCreateSema("s", 0, 0, 1, nullptr);
  for (const char* name : {"a", "b"}) {
    // The name is copied into each closure because the loop variable is gone before the threads
    // run.
    spawn(name, 20, [this, sema, name] {
      const int32_t result = sceKernelWaitSema(sema, 1, nullptr);
      note(std::string(name) + (result == psp_error::kWaitDelete ? " wait-delete" : " other"));
    });
  }
  console().run_for(100);
  // The delete succeeds with two threads blocked on the semaphore. Each blocked wait then returns
  // kWaitDelete instead of taking a count.
  EXPECT_EQ(sceKernelDeleteSema(sema), 0);
  console().run_for(100);
  // Both wake at 100, the time of the delete, in the order they queued.
  EXPECT_EQ(log(), (Log{"100 a wait-delete", "100 b wait-delete"}));
}

TEST_F(SemaphoreTest, AWaitWithATimeOutGivesUpAtItsDeadline) {
  const int32_t sema = sceKernelCreateSema("s", 0, 0, 1, nullptr);
  // Each wait gets its own timeout variable. The wait leaves it holding the time that was left
  // when it returned.
  uint32_t first_left_us = 500;
  uint32_t second_left_us = 500;
  spawn("waiter", 20, [&] {
    // No signal arrives before 500 us, so the first wait gives up then, logs 1 for a timeout, and
    // leaves 0 in first_left_us.
    note(std::to_string(sceKernelWaitSema(sema, 1, &first_left_us) == psp_error::kWaitTimeout));
    note(std::to_string(sceKernelWaitSema(sema, 1, &second_left_us)));
  });
  // This signal at 700 us lands 200 us into the second wait's 500 us. That wait returns 0 with 300
  // us left.
  console().at(700, [&] { sceKernelSignalSema(sema, 1); });
  console().run_for(2000);
  EXPECT_EQ(log(), (Log{"500 1", "700 0"}));
  EXPECT_EQ(first_left_us, 0u);
  EXPECT_EQ(second_left_us, 300u);
}

// One refused call: a label, a function taking the live and the deleted semaphore's ids, and the
// error that call must return.
struct RefusalCase {
  const char* what;
  int32_t (*call)(int32_t live_id, int32_t deleted_id);
  int32_t expected;
};

// Lets GoogleTest print a case by its label in test output.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.what;
}

class SemaphoreRefusal : public ConsoleTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SemaphoreRefusal, ReturnsTheConsolesErrorAndChangesNothing) {
  // Count 1 of a maximum of 2: a signal of 2 would make 3 and overflow, and a wait for 3 asks for
  // more than the maximum.
  const int32_t live = sceKernelCreateSema("live", 0, 1, 2, nullptr);
  const int32_t deleted = sceKernelCreateSema("gone", 0, 0, 1, nullptr);
  sceKernelDeleteSema(deleted);
  int32_t result = 0;
  // The call runs on a simulated thread because sceKernelWaitSema may block its caller. 100 us
  // gives the call time to return.
  spawn("caller", 20, [&] { result = GetParam().call(live, deleted); });
  console().run_for(100);
  EXPECT_EQ(result, GetParam().expected) << GetParam().what;
  // The live semaphore must still hold 1 after every refusal, so no refused call changed its
  // count.
  EXPECT_EQ(console().semaphores().find(live)->count, 1) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Console, SemaphoreRefusal,
    ::testing::Values(
        RefusalCase{"signal past the maximum",
                    [](int32_t s, int32_t) { return sceKernelSignalSema(s, 2); },
                    psp_error::kSemaOverflow},
        RefusalCase{"wait for 0",
                    [](int32_t s, int32_t) { return sceKernelWaitSema(s, 0, nullptr); },
                    psp_error::kIllegalCount},
        RefusalCase{"wait for -1",
                    [](int32_t s, int32_t) { return sceKernelWaitSema(s, -1, nullptr); },
                    psp_error::kIllegalCount},
        RefusalCase{"wait beyond the maximum",
                    [](int32_t s, int32_t) { return sceKernelWaitSema(s, 3, nullptr); },
                    psp_error::kIllegalCount},
        RefusalCase{"signal id 0", [](int32_t, int32_t) { return sceKernelSignalSema(0, 1); },
                    psp_error::kUnknownSemid},
        RefusalCase{"wait on id 0",
                    [](int32_t, int32_t) { return sceKernelWaitSema(0, 1, nullptr); },
                    psp_error::kUnknownSemid},
        RefusalCase{"signal a deleted one",
                    [](int32_t, int32_t d) { return sceKernelSignalSema(d, 1); },
                    psp_error::kUnknownSemid},
        RefusalCase{"wait on a deleted one",
                    [](int32_t, int32_t d) { return sceKernelWaitSema(d, 1, nullptr); },
                    psp_error::kUnknownSemid},
        RefusalCase{"delete a deleted one",
                    [](int32_t, int32_t d) { return sceKernelDeleteSema(d); },
                    psp_error::kUnknownSemid},
        RefusalCase{"delete an unknown id",
                    [](int32_t, int32_t) { return sceKernelDeleteSema(424242); },
                    psp_error::kUnknownSemid},
        // The console checks no counts at creation, only the attribute.
        RefusalCase{"create with an attribute bit above the low nine",
                    [](int32_t, int32_t) { return sceKernelCreateSema("x", 0x200, 0, 2, nullptr); },
                    psp_error::kIllegalAttribute}));

}  // namespace
