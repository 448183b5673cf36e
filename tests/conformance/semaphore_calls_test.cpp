// The console's recordings of the semaphore calls one by one (S5-S11), each
// procedure done again on the simulated console.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/threadman.h"
#include "sim/model/kernel/kernel_extras.h"
#include "tests/conformance/probes.h"
#include "tests/conformance/program.h"
#include "tests/conformance/recording.h"

namespace conformance {
namespace {

TEST(Semaphores, S5_Waiting) {
  Program p;
  const auto lines = p.run([&] {
    // Count 1, max 1: the first untimed wait takes the one count. The next two must fail at once,
    // or they would block with no timeout.
    int32_t sema = sceKernelCreateSema("wait1", 0, 1, 1, nullptr);
    auto wait = [&](const char* title, int32_t id, int32_t count) {
      p.print(strf("%s: %s\n", title, outcome(sceKernelWaitSema(id, count, nullptr)).c_str()));
    };
    // timeout_us is a copy that the call updates. The line prints what is left: 500 when the wait
    // ends at once, and 0 after it expires.
    auto timed = [&](const char* title, int32_t count, uint32_t timeout_us) {
      const int32_t result = sceKernelWaitSema(sema, count, &timeout_us);
      p.print(result < 0 ? strf("%s: Failed (%08X, %ums left)\n", title,
                                static_cast<unsigned>(result), timeout_us)
                         : strf("%s: OK (%ums left)\n", title, timeout_us));
      p.print(sema_state(sema, true) + "\n");
    };
    wait("Signaled", sema, 1);
    p.print(sema_state(sema, true) + "\n");
    wait("Greater than max", sema, 100);
    p.print(sema_state(sema, true) + "\n");
    wait("Negative", sema, -1);
    p.print(sema_state(sema, true) + "\n");
    // Puts the count back to 1, so the first timed wait succeeds and the next finds the semaphore
    // empty and times out with 800201A8.
    sceKernelSignalSema(sema, 1);
    timed("Signaled", 1, 500);
    timed("Never signaled", 1, 500);
    timed("Greater than max", 100, 500);
    // Zero and negative counts fail with 800201BD without touching the timeout, which stays 500.
    timed("Zero", 0, 500);
    timed("Negative", -1, 500);
    timed("Zero timeout", 1, 0);

    // A more urgent thread signals while main waits with a timeout.
    struct {
      // Uses the same letter logging as ProbeState, with main as 1 and the signalling thread as 2.
      int32_t last = 1;
      int32_t signal_result = -1;
      void log(char letter, int32_t who) {
        program().append(strf("%c%d", letter, last));
        last = who;
      }
    } state;
    p.append("Wait timeout: ");
    state.log('A', 1);
    uint32_t timeout_us = 5000;
    // At 0x12 the thread runs as soon as it is started, then sleeps 1000 us so main gets the
    // processor back.
    const int32_t waiter = p.create_thread("waitTest", 0x12, 0x10000, 0, [&](uint32_t, void* argp) {
      sceKernelDelayThread(1000);
      state.log('C', 2);
      state.signal_result = sceKernelSignalSema(*static_cast<int32_t*>(argp), 1);
      state.log('D', 2);
      return 0;
    });
    sceKernelStartThread(waiter, sizeof sema, &sema);
    // Returning from the switch and writing the line take the console tens of
    // microseconds before main's own wait begins.
    p.spend_us(60);
    state.log('B', 1);
    // Main blocks here until the thread wakes and signals. This gives C1 (main ran last), then D2
    // (the more urgent thread keeps the processor after signalling), then E2.
    const int32_t wait_result = sceKernelWaitSema(sema, 1, &timeout_us);
    state.log('E', 1);
    // Main waited about 1000 − 60 = 940 us of its 5000, leaving about 4060 us, which prints as 4
    // after dividing by 1000.
    p.append(strf(" (thread=%08X, main=%08X, remaining=%u)\n",
                  static_cast<unsigned>(state.signal_result), static_cast<unsigned>(wait_result),
                  timeout_us / 1000));
    p.flush();

    sceKernelDeleteSema(sema);
    // This thread is started on a fresh, empty wait1. Its untimed wait can end only when main
    // deletes that semaphore, giving After delete: 800201B5.
    const int32_t deleted_waiter =
        p.create_thread("waitTest", 0x12, 0x10000, 0, [](uint32_t, void* argp) {
          const int32_t result = sceKernelWaitSema(*static_cast<int32_t*>(argp), 1, nullptr);
          program().append(strf("After delete: %08X\n", static_cast<unsigned>(result)));
          return 0;
        });
    sema = sceKernelCreateSema("wait1", 0, 0, 1, nullptr);
    sceKernelStartThread(deleted_waiter, sizeof sema, &sema);
    // The delay lets the waiter begin its wait before the delete; being more urgent, it appends
    // its line before main flushes.
    sceKernelDelayThread(500);
    sceKernelDeleteSema(sema);
    p.flush();

    // Deleted is the second wait1, already gone. With unsigned_ids, the 0 id prints Sema: Failed
    // without a call.
    for (auto [title, id] : {std::pair{"NULL", 0}, std::pair{"Invalid", kUnknownId},
                             std::pair{"Deleted", sema}}) {
      wait(title, id, 1);
      p.print(sema_state(id, true) + "\n");
    }

    // In each basic probe the worker waits on the empty schedTest1. Only deleting schedTest1 frees
    // it, so every line here shows thread=800201B5.
    basic_probe("NULL", [](const ProbeSemas&) { return sceKernelWaitSema(0, 1, nullptr); });
    // schedTest2 has max 1, so asking for 2 fails at once with 800201BD.
    basic_probe("Greater than max",
                [](const ProbeSemas& s) { return sceKernelWaitSema(s.other, 2, nullptr); });
    basic_probe("Other", [](const ProbeSemas& s) { return sceKernelWaitSema(s.other, 1, nullptr); });
    basic_probe("Other timeout", [](const ProbeSemas& s) {
      uint32_t budget_us = 100;
      return sceKernelWaitSema(s.other, 1, &budget_us);
    });
    // Main also waits on the empty schedTest1 and times out with 800201A8 after 100 us. The
    // worker's 1 us slices in that time make it the last to run, hence E2.
    basic_probe("Same timeout", [](const ProbeSemas& s) {
      uint32_t budget_us = 100;
      return sceKernelWaitSema(s.waited, 1, &budget_us);
    });
  });
  expect_recording(lines, R"(
Signaled: OK
Sema: OK (size=56,name='wait1',attr=0,init=1,cur=0,max=1,wait=0)
Greater than max: Failed (800201BD)
Sema: OK (size=56,name='wait1',attr=0,init=1,cur=0,max=1,wait=0)
Negative: Failed (800201BD)
Sema: OK (size=56,name='wait1',attr=0,init=1,cur=0,max=1,wait=0)
Signaled: OK (500ms left)
Sema: OK (size=56,name='wait1',attr=0,init=1,cur=0,max=1,wait=0)
Never signaled: Failed (800201A8, 0ms left)
Sema: OK (size=56,name='wait1',attr=0,init=1,cur=0,max=1,wait=0)
Greater than max: Failed (800201BD, 500ms left)
Sema: OK (size=56,name='wait1',attr=0,init=1,cur=0,max=1,wait=0)
Zero: Failed (800201BD, 500ms left)
Sema: OK (size=56,name='wait1',attr=0,init=1,cur=0,max=1,wait=0)
Negative: Failed (800201BD, 500ms left)
Sema: OK (size=56,name='wait1',attr=0,init=1,cur=0,max=1,wait=0)
Zero timeout: Failed (800201A8, 0ms left)
Sema: OK (size=56,name='wait1',attr=0,init=1,cur=0,max=1,wait=0)
Wait timeout: A1B1C1D2E2 (thread=00000000, main=00000000, remaining=4)
After delete: 800201B5
NULL: Failed (80020199)
Sema: Failed (00000000)
Invalid: Failed (80020199)
Sema: Invalid (80020199)
Deleted: Failed (80020199)
Sema: Invalid (80020199)
NULL: A1B1C2E1D1F2 (thread=800201B5, main=80020199)
Greater than max: A1B1C2E1D1F2 (thread=800201B5, main=800201BD)
Other: A1B1C2E1D1F2 (thread=800201B5, main=00000000)
Other timeout: A1B1C2E1D1F2 (thread=800201B5, main=00000000)
Same timeout: A1B1C2E2D1F2 (thread=800201B5, main=800201A8)
)");
}

TEST(Semaphores, S6_Polling) {
  Program p;
  const auto lines = p.run([&] {
    // Starts at count 1, so the first poll takes it and the next two find the semaphore empty
    // (800201AD).
    const int32_t sema = sceKernelCreateSema("poll1", 0, 1, 1, nullptr);
    auto poll = [&](const char* title, int32_t id, int32_t count) {
      p.print(strf("%s: %s\n", title, outcome(sceKernelPollSema(id, count)).c_str()));
    };
    poll("Signaled", sema, 1);
    poll("Not signaled", sema, 1);
    poll("Zero (while not signaled)", sema, 1);
    sceKernelSignalSema(sema, 1);
    // A zero count fails with 800201BD even while a count is available.
    poll("Zero (while signaled)", sema, 0);
    poll("Negative", sema, -1);
    // The deleted id is kept for the Deleted case.
    sceKernelDeleteSema(sema);
    poll("NULL", 0, 1);
    poll("Invalid", kBadId, 1);
    poll("Deleted", sema, 1);
    // For count 0 with id 0, the recording shows the count error 800201BD rather than the bad-id
    // error.
    basic_probe("NULL", [](const ProbeSemas&) { return sceKernelPollSema(0, 0); });
    basic_probe("Zero other", [](const ProbeSemas& s) { return sceKernelPollSema(s.other, 0); });
    basic_probe("Zero same", [](const ProbeSemas& s) { return sceKernelPollSema(s.waited, 0); });
    basic_probe("Poll other", [](const ProbeSemas& s) { return sceKernelPollSema(s.other, 1); });
    // Polling the empty schedTest1 fails with 800201AD without blocking, so the order stays E1D1.
    basic_probe("Poll same", [](const ProbeSemas& s) { return sceKernelPollSema(s.waited, 1); });
  });
  expect_recording(lines, R"(
Signaled: OK
Not signaled: Failed (800201AD)
Zero (while not signaled): Failed (800201AD)
Zero (while signaled): Failed (800201BD)
Negative: Failed (800201BD)
NULL: Failed (80020199)
Invalid: Failed (80020199)
Deleted: Failed (80020199)
NULL: A1B1C2E1D1F2 (thread=800201B5, main=800201BD)
Zero other: A1B1C2E1D1F2 (thread=800201B5, main=800201BD)
Zero same: A1B1C2E1D1F2 (thread=800201B5, main=800201BD)
Poll other: A1B1C2E1D1F2 (thread=800201B5, main=00000000)
Poll same: A1B1C2E1D1F2 (thread=800201B5, main=800201AD)
)");
}

// "OK (<n> waiting)" or "Failed (<code>, <n> waiting)" for a cancel that
// was given a waiter count.
std::string cancel_outcome(int32_t result, int32_t waiting) {
  // waiting holds whatever the call left there. S7 presets it to 99, and its failing case still
  // shows 99.
  return result < 0 ? strf("Failed (%08X, %d waiting)", static_cast<unsigned>(result), waiting)
                    : strf("OK (%d waiting)", waiting);
}

TEST(Semaphores, S7_Cancelling) {
  Program p;
  const auto lines = p.run([&] {
    // Count 0, max 1. The state line after each cancel shows the count it left: 1 after Normal,
    // still 1 after 3 fails with 800201BD, then 0.
    const int32_t sema = sceKernelCreateSema("cancel", 0, 0, 1, nullptr);
    struct Case {
      const char* title;
      int32_t count;
    };
    const Case cases[] = {{"Normal", 1}, {"Greater than max", 3}, {"Zero", 0},
                          {"Negative -3", -3}, {"Negative -1", -1}};
    for (const Case& c : cases) {
      p.print(strf("%s: %s\n", c.title, outcome(sceKernelCancelSema(sema, c.count, nullptr)).c_str()));
      p.print(sema_state(sema) + "\n");
    }
    for (const Case& c : cases) {
      // Preset to 99 so the line shows whether the call wrote the waiter count.
      int32_t waiting = 99;
      const int32_t result = sceKernelCancelSema(sema, c.count, &waiting);
      p.print(strf("%s: %s\n", c.title, cancel_outcome(result, waiting).c_str()));
      p.print(sema_state(sema) + "\n");
    }
    sceKernelDeleteSema(sema);

    // Builds a ProbeStep that cancels schedTest1 to the given count and appends the result and
    // state in the middle of the probe line.
    auto cancel_to = [](int32_t count) {
      return [count](const ProbeSemas& s, int32_t&) {
        int32_t waiting = 99;
        const int32_t result = sceKernelCancelSema(s.waited, count, &waiting);
        program().append(strf("To %d: %s\n", count, cancel_outcome(result, waiting).c_str()));
        program().append(sema_state(s.waited) + "\n");
      };
    };
    // Both steps are cancels, so schedTest1 is not deleted between E and F. The first cancel wakes
    // the worker with 800201A9, and being more urgent it logs D1 before main's To 0 text. E2 and
    // F1 follow.
    two_step_probe("Cancel waited 0 then 1", 0, 1, cancel_to(0), cancel_to(1));
    basic_probe("NULL", [](const ProbeSemas&) { return sceKernelCancelSema(0, 0, nullptr); });
    basic_probe("Cancel bad count",
                [](const ProbeSemas& s) { return sceKernelCancelSema(s.other, 0, nullptr); });
    basic_probe("Cancel other",
                [](const ProbeSemas& s) { return sceKernelCancelSema(s.other, 1, nullptr); });
    // Cancelling the semaphore the worker waits on ends its wait with 800201A9 before main logs E,
    // giving D1E2F1.
    basic_probe("Cancel waited",
                [](const ProbeSemas& s) { return sceKernelCancelSema(s.waited, 1, nullptr); });
    basic_probe("Cancel other with threads", [](const ProbeSemas& s) {
      int32_t waiting = 0;
      return sceKernelCancelSema(s.other, 1, &waiting);
    });
    basic_probe("Cancel waited with threads", [](const ProbeSemas& s) {
      int32_t waiting = 0;
      return sceKernelCancelSema(s.waited, 1, &waiting);
    });
    // Without unsigned_ids, kBadId is negative and prints Sema: Failed (DEADBEEF) with no call.
    for (auto [title, id] : {std::pair{"NULL", 0}, std::pair{"Invalid", kBadId},
                             std::pair{"Deleted", sema}}) {
      p.print(strf("%s: %s\n", title, outcome(sceKernelCancelSema(id, 0, nullptr)).c_str()));
      p.print(sema_state(id) + "\n");
    }
  });
  expect_recording(lines, R"(
Normal: OK
Sema: OK (size=56,name='cancel',attr=0,init=0,cur=1,max=1,wait=0)
Greater than max: Failed (800201BD)
Sema: OK (size=56,name='cancel',attr=0,init=0,cur=1,max=1,wait=0)
Zero: OK
Sema: OK (size=56,name='cancel',attr=0,init=0,cur=0,max=1,wait=0)
Negative -3: OK
Sema: OK (size=56,name='cancel',attr=0,init=0,cur=0,max=1,wait=0)
Negative -1: OK
Sema: OK (size=56,name='cancel',attr=0,init=0,cur=0,max=1,wait=0)
Normal: OK (0 waiting)
Sema: OK (size=56,name='cancel',attr=0,init=0,cur=1,max=1,wait=0)
Greater than max: Failed (800201BD, 99 waiting)
Sema: OK (size=56,name='cancel',attr=0,init=0,cur=1,max=1,wait=0)
Zero: OK (0 waiting)
Sema: OK (size=56,name='cancel',attr=0,init=0,cur=0,max=1,wait=0)
Negative -3: OK (0 waiting)
Sema: OK (size=56,name='cancel',attr=0,init=0,cur=0,max=1,wait=0)
Negative -1: OK (0 waiting)
Sema: OK (size=56,name='cancel',attr=0,init=0,cur=0,max=1,wait=0)
Cancel waited 0 then 1: A1B1C2D1To 0: OK (1 waiting)
Sema: OK (size=56,name='schedTest1',attr=0,init=0,cur=0,max=1,wait=0)
E2To 1: OK (0 waiting)
Sema: OK (size=56,name='schedTest1',attr=0,init=0,cur=1,max=1,wait=0)
F1 (thread=800201A9, main=00000000)
NULL: A1B1C2E1D1F2 (thread=800201B5, main=80020199)
Cancel bad count: A1B1C2E1D1F2 (thread=800201B5, main=00000000)
Cancel other: A1B1C2E1D1F2 (thread=800201B5, main=00000000)
Cancel waited: A1B1C2D1E2F1 (thread=800201A9, main=00000000)
Cancel other with threads: A1B1C2E1D1F2 (thread=800201B5, main=00000000)
Cancel waited with threads: A1B1C2D1E2F1 (thread=800201A9, main=00000000)
NULL: Failed (80020199)
Sema: Failed (00000000)
Invalid: Failed (80020199)
Sema: Failed (DEADBEEF)
Deleted: Failed (80020199)
Sema: Invalid (80020199)
)");
}

TEST(Semaphores, S8_Deleting) {
  Program p;
  const auto lines = p.run([&] {
    const int32_t sema = sceKernelCreateSema("delete1", 0, 0, 1, nullptr);
    // Deleted repeats the id that Normal just removed.
    for (auto [title, id] : {std::pair{"Normal", sema}, std::pair{"NULL", 0},
                             std::pair{"Invalid", kBadId}, std::pair{"Deleted", sema}}) {
      p.print(strf("%s: %s\n", title, outcome(sceKernelDeleteSema(id)).c_str()));
    }
    basic_probe("Delete other", [](const ProbeSemas& s) { return sceKernelDeleteSema(s.other); });
    // Deleting schedTest1 wakes the worker with 800201B5 before E. The default end step then
    // deletes it again, and that failure shows nowhere in the line.
    basic_probe("Delete same", [](const ProbeSemas& s) { return sceKernelDeleteSema(s.waited); });
    basic_probe("NULL", [](const ProbeSemas&) { return sceKernelDeleteSema(0); });
  });
  expect_recording(lines, R"(
Normal: OK
NULL: Failed (80020199)
Invalid: Failed (80020199)
Deleted: Failed (80020199)
Delete other: A1B1C2E1D1F2 (thread=800201B5, main=00000000)
Delete same: A1B1C2D1E2F1 (thread=800201B5, main=00000000)
NULL: A1B1C2E1D1F2 (thread=800201B5, main=80020199)
)");
}

TEST(Semaphores, S9_ALaterSmallerRequestWaitsBehindAnEarlierOne) {
  Program p;
  const auto lines = p.run([&] {
    int32_t sema = 0;
    // sema is captured by reference and assigned only after both threads are created; the bodies
    // read it only once started.
    auto waiter = [&sema](const char* name, int32_t count, uint32_t timeout_us) {
      return [&sema, name, count, timeout_us](uint32_t, void*) {
        program().checkpoint(strf("%s start", name));
        uint32_t left_us = timeout_us;
        const int32_t result = sceKernelWaitSema(sema, count, &left_us);
        program().checkpoint(strf("%s end: %08x", name, static_cast<unsigned>(result)));
        return 0;
      };
    };
    // At 0x21 both threads are less urgent than main, so starting them does not switch; they first
    // run when main delays.
    const int32_t thread1 = p.create_thread("thread1", 0x21, 0x1000, 0, waiter("thread1", 5, 200));
    const int32_t thread2 = p.create_thread("thread2", 0x21, 0x1000, 0, waiter("thread2", 1, 1000));
    // Max 10 and then a count of 1: enough for thread2's request of 1 but not for thread1's 5.
    sema = sceKernelCreateSema("vpl", 0, 0, 10, nullptr);
    sceKernelSignalSema(sema, 1);
    // The probe has not run before the first checkpoint, and main keeps the processor through the
    // starts, so starting and waiting both get [x]. The threads' checkpoints get [r] because the
    // restarted probe at 0x20 is more urgent than the 0x21 threads.
    p.checkpoint("starting");
    sceKernelStartThread(thread1, 0, nullptr);
    sceKernelStartThread(thread2, 0, nullptr);
    p.checkpoint("waiting");
    // While main sleeps, thread1 waits for 5 and thread2 queues behind it even though 1 is
    // available. When thread1 times out after 200 us (800201a8), thread2 gets the count and
    // returns 0, all before main wakes.
    sceKernelDelayThread(10000);
    p.checkpoint("deleting");
    sceKernelDeleteSema(sema);
    // Nothing blocks between deleting and this checkpoint, so the probe never ran and the marker
    // is [x].
    p.checkpoint("done, waiting");
    sceKernelDelayThread(10000);
  });
  expect_recording(lines, R"(
[x] starting
[x] waiting
[r] thread1 start
[r] thread2 start
[r] thread1 end: 800201a8
[r] thread2 end: 00000000
[r] deleting
[x] done, waiting
)");
}

TEST(Semaphores, S10_FifoAgainstPriorityOrder) {
  Program p;
  const auto lines = p.run([&] {
    const int32_t first = sceKernelCreateSema("sema0", 0, 0, 2, nullptr);
    p.print(sema_state(first) + "\n");
    sceKernelDeleteSema(first);
    // Attribute 0 wakes waiters in the order they began waiting, and 0x100 wakes them by priority,
    // as the two halves of the recording show.
    for (uint32_t attribute : {0u, 0x100u}) {
      const int32_t sema = sceKernelCreateSema("sema1", attribute, 0, 2, nullptr);
      p.print(sema_state(sema) + "\n");
      for (int32_t i = 1; i <= 5; ++i) {
        // Priorities 0x16 down to 0x12 for i = 1 to 5. Each thread is more urgent than main, so it
        // prints A and blocks before the next one is started.
        const int32_t thread = p.create_thread("thread", 0x17 - i, 0x10000, 0, [sema](uint32_t, void* argp) {
          const int32_t n = *static_cast<int32_t*>(argp);
          program().print(strf("A%d\n", n));
          sceKernelWaitSema(sema, 1, nullptr);
          program().print(strf("B%d\n", n));
          return 0;
        });
        // The thread runs on start, ahead of main, so it reads i before the loop changes it.
        sceKernelStartThread(thread, sizeof i, &i);
      }
      // Signals 1, then 2, then nothing. The 0 pass only prints the state (wait=2) before the
      // delete below ends the last two waits.
      for (int32_t signal : {1, 2, 0}) {
        sceKernelDelayThread(10000);
        p.print("---\n" + sema_state(sema) + "\n---\n");
        if (signal > 0) {
          // Woken threads print in urgency order. In the FIFO half, signal 2 frees threads 2 and
          // 3, and B3 (0x14) prints before B2 (0x15). With 0x100 it frees threads 4 and 3, printed
          // B4 B3.
          sceKernelSignalSema(sema, signal);
        }
      }
      // Deleting wakes the two threads still waiting: B5 B4 in the FIFO half, B2 B1 in the other.
      sceKernelDeleteSema(sema);
      // Two newlines give two empty lines between the halves.
      p.print("\n\n");
    }
  });
  expect_recording(lines, R"(
Sema: OK (size=56,name='sema0',attr=0,init=0,cur=0,max=2,wait=0)
Sema: OK (size=56,name='sema1',attr=0,init=0,cur=0,max=2,wait=0)
A1
A2
A3
A4
A5
---
Sema: OK (size=56,name='sema1',attr=0,init=0,cur=0,max=2,wait=5)
---
B1
---
Sema: OK (size=56,name='sema1',attr=0,init=0,cur=0,max=2,wait=4)
---
B3
B2
---
Sema: OK (size=56,name='sema1',attr=0,init=0,cur=0,max=2,wait=2)
---
B5
B4


Sema: OK (size=56,name='sema1',attr=256,init=0,cur=0,max=2,wait=0)
A1
A2
A3
A4
A5
---
Sema: OK (size=56,name='sema1',attr=256,init=0,cur=0,max=2,wait=5)
---
B5
---
Sema: OK (size=56,name='sema1',attr=256,init=0,cur=0,max=2,wait=4)
---
B4
B3
---
Sema: OK (size=56,name='sema1',attr=256,init=0,cur=0,max=2,wait=2)
---
B2
B1
)");
}

TEST(Semaphores, S11_TheStateRecord) {
  Program p;
  const auto lines = p.run([&] {
    const int32_t sema = sceKernelCreateSema("refer1", 0, 0, 1, nullptr);
    SceKernelSemaInfo info{};
    info.size = static_cast<int32_t>(sizeof info);
    p.print(strf("Normal: %s\n", outcome(sceKernelReferSemaStatus(sema, &info)).c_str()));
    p.print("\nSizes:\n");
    // The recording shows every nonzero size written back as 0x38 (56), zero left as zero, and
    // every call succeeding.
    for (uint32_t size : {0u, 1u, 2u, 4u, 8u, 44u, 48u, 52u, 56u, 64u, 128u, 256u, 1024u, 0xFF00u,
                          0xFF0000u, 0x80000001u, 0xCCCCCCCCu, 0xFFFFFFFFu}) {
      // Set on each pass because the previous call rewrote it.
      info.size = static_cast<int32_t>(size);
      const int32_t result = sceKernelReferSemaStatus(sema, &info);
      p.print(strf("  %08X => %08X (result=%08X)\n", size, static_cast<unsigned>(info.size),
                   static_cast<unsigned>(result)));
    }
    p.print("\n");
    sceKernelDeleteSema(sema);
    for (auto [title, id] : {std::pair{"NULL", 0}, std::pair{"Invalid", kBadId},
                             std::pair{"Deleted", sema}}) {
      // Reset because the last size-loop call left 0x38 there.
      info.size = static_cast<int32_t>(sizeof info);
      p.print(strf("%s: %s\n", title, outcome(sceKernelReferSemaStatus(id, &info)).c_str()));
    }
    // Uses a fresh, correctly sized record for each call.
    auto refer = [](int32_t id) {
      SceKernelSemaInfo record{};
      record.size = static_cast<int32_t>(sizeof record);
      return sceKernelReferSemaStatus(id, &record);
    };
    basic_probe("NULL", [&](const ProbeSemas&) { return refer(0); });
    basic_probe("Refer other", [&](const ProbeSemas& s) { return refer(s.other); });
    // Referring to schedTest1 does not wake the worker, so the line keeps E1D1F2.
    basic_probe("Refer same", [&](const ProbeSemas& s) { return refer(s.waited); });
  });
  expect_recording(lines, R"(
Normal: OK

Sizes:
  00000000 => 00000000 (result=00000000)
  00000001 => 00000038 (result=00000000)
  00000002 => 00000038 (result=00000000)
  00000004 => 00000038 (result=00000000)
  00000008 => 00000038 (result=00000000)
  0000002C => 00000038 (result=00000000)
  00000030 => 00000038 (result=00000000)
  00000034 => 00000038 (result=00000000)
  00000038 => 00000038 (result=00000000)
  00000040 => 00000038 (result=00000000)
  00000080 => 00000038 (result=00000000)
  00000100 => 00000038 (result=00000000)
  00000400 => 00000038 (result=00000000)
  0000FF00 => 00000038 (result=00000000)
  00FF0000 => 00000038 (result=00000000)
  80000001 => 00000038 (result=00000000)
  CCCCCCCC => 00000038 (result=00000000)
  FFFFFFFF => 00000038 (result=00000000)

NULL: Failed (80020199)
Invalid: Failed (80020199)
Deleted: Failed (80020199)
NULL: A1B1C2E1D1F2 (thread=800201B5, main=80020199)
Refer other: A1B1C2E1D1F2 (thread=800201B5, main=00000000)
Refer same: A1B1C2E1D1F2 (thread=800201B5, main=00000000)
)");
}

}  // namespace
}  // namespace conformance
