// The console's thread and scheduling recordings (T1, T3, T5, C2, C3), each
// procedure done again on the simulated console.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

// Reinterprets the signed result as unsigned and prints eight lowercase hex digits, so a success
// prints as 00000000 and a negative error code keeps its full 32-bit pattern, as the recordings
// show it.
std::string hex(int32_t value) {
  return strf("%08x", static_cast<unsigned>(value));
}

TEST(Threads, T1_ThreadsRunWhenStartedAndArgumentsAreCopied) {
  Program p;
  const auto lines = p.run([&] {
    // The semaphore starts at count 0 with a maximum of 2, so the main thread's wait for 2 below
    // can only return once both started threads have each signalled once.
    const int32_t sema = sceKernelCreateSema("Semaphore", 0, 0, 2, nullptr);
    auto body = [sema](uint32_t args, void* argp) {
      // args is the length given at start (sizeof n, so 4) and argp points at the started value,
      // which gives the recorded lines "4, 0" and "4, 1".
      program().print(strf("%u, %d\n", args, *static_cast<int32_t*>(argp)));
      sceKernelSignalSema(sema, 1);
      return 0;
    };
    int32_t threads[2];
    for (int32_t n = 0; n < 2; ++n) {
      // Priority 0x12 is more urgent than the main thread's 0x20 (T3 records 0x20 as
      // current+0x00), so each thread runs as soon as it is started.
      threads[n] = p.create_thread("Test Thread", 0x12, 0x10000, 0, body);
      sceKernelStartThread(threads[n], sizeof n, &n);
    }
    // Blocks until the count reaches 2, so "-1" is printed only after both thread lines.
    sceKernelWaitSema(sema, 2, nullptr);
    p.print("-1\n");
    sceKernelDeleteThread(threads[0]);
    sceKernelDeleteThread(threads[1]);
    sceKernelDeleteSema(sema);

    // Each of the three threads sets only its own flag, and no thread touches flags[3], so a full
    // run prints 1110: every way of ending still lets the flag be set first.
    int flags[4] = {0, 0, 0, 0};
    const int32_t ended[3] = {
        p.create_thread("Test Thread", 0x12, 0x10000, 0, [&flags](uint32_t, void*) {
          flags[0] = 1;
          return 0;
        }),
        p.create_thread("Test Thread", 0x12, 0x10000, 0, [&flags](uint32_t, void*) {
          flags[1] = 1;
          return sceKernelExitThread(0);
        }),
        p.create_thread("Test Thread", 0x12, 0x10000, 0, [&flags](uint32_t, void*) {
          flags[2] = 1;
          // This thread's flag is set before its 10000 us delay, so it already reads 1 when the
          // main thread prints after only 2000 us.
          sceKernelDelayThread(10000);
          return sceKernelExitThread(0);
        })};
    for (int32_t id : ended) {
      sceKernelStartThread(id, 0, nullptr);
    }
    // The threads are more urgent and have already run by now; the delay also keeps flags and the
    // lambdas' captures alive while the third thread is still delayed.
    sceKernelDelayThread(2000);
    p.print(strf("Threads.EndedExpected - start status: %d%d%d%d\n", flags[0], flags[1], flags[2],
                 flags[3]));
  });
  expect_recording(lines, R"(
4, 0
4, 1
-1
Threads.EndedExpected - start status: 1110
)");
}

TEST(Threads, T3_StartingThreads) {
  Program p;
  const auto lines = p.run([&] {
    auto returns = [](uint32_t, void*) { return 0; };
    p.section("Thread IDs:");
    // Both threads share the main thread's priority 0x20, so starting test does not run it, and
    // the "Twice" start below finds it already started.
    const int32_t test = p.create_thread("test", 0x20, 0x1000, 0, returns);
    const int32_t deleted = p.create_thread("deleted", 0x20, 0x1000, 0, returns);
    // Deleted before any start, so its id no longer names a thread when "Deleted" tries to start
    // it.
    sceKernelDeleteThread(deleted);
    // Only this first start, on a freshly created thread, is recorded as succeeding; every later
    // call in this block is recorded with an error code.
    p.checkpoint("  Normal: " + hex(sceKernelStartThread(test, 0, nullptr)));
    p.checkpoint("  Twice: " + hex(sceKernelStartThread(test, 0, nullptr)));
    p.checkpoint("  NULL: " + hex(sceKernelStartThread(0, 0, nullptr)));
    // Starting the running main thread itself is recorded with the same code as starting test a
    // second time.
    p.checkpoint("  Current: " + hex(sceKernelStartThread(sceKernelGetThreadId(), 0, nullptr)));
    p.checkpoint("  Deleted: " + hex(sceKernelStartThread(deleted, 0, nullptr)));
    p.checkpoint("  Invalid: " + hex(sceKernelStartThread(kBadId, 0, nullptr)));

    // What the thread received; the place is shown as the console's test
    // shows it, except that the model's copy is not on the new stack.
    int32_t seen_length = -1;
    const void* seen_pointer = nullptr;
    // Zero-filled and reused as the argument source for every start below; its address is what
    // place compares against.
    char buffer[4096] = {};
    // The thread only stores what it received; the main thread reads both values once the thread
    // has ended.
    auto record = [&](uint32_t args, void* argp) {
      seen_length = static_cast<int32_t>(args);
      seen_pointer = argp;
      return 0;
    };
    // Sorts the received pointer into NULL, the caller's own buffer, or anything else; the
    // console's recording gives a stack offset where the model gives "copy", which the deviations
    // below pair up.
    auto place = [&] {
      return seen_pointer == nullptr ? std::string("NULL")
             : seen_pointer == buffer ? std::string("original")
                                      : std::string("copy");
    };
    // Resets both sentinels first, so a start that is refused leaves (-1, NULL) in the line;
    // waiting for the end makes sure the thread has run before they are read.
    auto start_and_show = [&](int32_t thread, const std::string& title, uint32_t length, void* argp) {
      seen_length = -1;
      seen_pointer = nullptr;
      const int32_t result = sceKernelStartThread(thread, length, argp);
      sceKernelWaitThreadEnd(thread, nullptr);
      p.checkpoint(strf("  %s: %s (%d, %s)", title.c_str(), hex(result).c_str(), seen_length,
                        place().c_str()));
    };
    p.section("Argument length:");
    // Priority 0x1F is more urgent than the main thread's, so each start below runs the thread
    // before the start call returns.
    int32_t arg_length = p.create_thread("argLength", 0x1F, 0x800, 0, record);
    // The recording shows a length of 0 reaching the thread when the pointer is null, even though
    // 8 was asked for.
    start_and_show(arg_length, "With NULL ptr", 8, nullptr);
    // -1 and 0x80000000 become 0xFFFFFFFF and 0x80000000 as lengths and are refused with (-1,
    // NULL); 0x600 is the recorded 1536.
    for (int32_t length : {-1, static_cast<int32_t>(0x80000000), 0, 1, 2, 3, 4, 5, 6, 7, 8, 80, 90,
                           0x600}) {
      start_and_show(arg_length, strf("%d arg length", length), static_cast<uint32_t>(length), buffer);
    }
    p.section("Argument pointers:");
    start_and_show(arg_length, "arg ptr #0", 4, buffer);

    p.section("Priorities:");
    // The thread is recreated for each priority because the priority is fixed at creation; the
    // priority value is also passed as the argument length.
    for (int32_t priority : {0x08, 0x1F, 0x20, 0x21, 0x40}) {
      sceKernelDeleteThread(arg_length);
      arg_length = p.create_thread("argLength", priority, 0x800, 0, record);
      seen_length = -1;
      const int32_t result = sceKernelStartThread(arg_length, static_cast<uint32_t>(priority), buffer);
      // Read before waiting: only a thread more urgent than the caller has already stored its
      // length by the time the start returns; an equal or less urgent one runs only when the main
      // thread blocks in the wait.
      const bool ran = seen_length != -1;
      sceKernelWaitThreadEnd(arg_length, nullptr);
      // The sign is printed apart from the magnitude so hex shows e.g. 0x08 as current-0x18 and
      // 0x40 as current+0x20.
      const int32_t delta = priority - Program::kMainPriority;
      p.checkpoint(strf("  priority 0x%02x: %s (current%c0x%02x, %s)", priority, hex(result).c_str(),
                        delta < 0 ? '-' : '+', delta < 0 ? -delta : delta,
                        ran ? "resched" : "deferred"));
    }
  });
  // The console's offsets equal 0x800 minus 0x100 minus the length rounded up to 16: lengths 1 to
  // 8 give 0x6f0, 80 gives 0x6b0, 90 gives 0x6a0 and 1536 gives 0x100.
  const char* copy_why = "the model keeps a thread's argument copy beside its stack, not on it";
  std::vector<Deviation> deviations;
  for (const char* length : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
    deviations.push_back({strf("[x]   %s arg length: 00000000 (%s, stack+0x6f0)", length, length),
                          {strf("[x]   %s arg length: 00000000 (%s, copy)", length, length)},
                          copy_why});
  }
  deviations.push_back({"[x]   80 arg length: 00000000 (80, stack+0x6b0)",
                        {"[x]   80 arg length: 00000000 (80, copy)"}, copy_why});
  deviations.push_back({"[x]   90 arg length: 00000000 (90, stack+0x6a0)",
                        {"[x]   90 arg length: 00000000 (90, copy)"}, copy_why});
  deviations.push_back({"[x]   1536 arg length: 00000000 (1536, stack+0x100)",
                        {"[x]   1536 arg length: 00000000 (1536, copy)"}, copy_why});
  deviations.push_back({"[x]   arg ptr #0: 00000000 (4, stack+0x6f0)",
                        {"[x]   arg ptr #0: 00000000 (4, copy)"}, copy_why});
  // These recorded lines are listed with no model lines to stand in for them.
  const char* pointer_why = "a host cannot tell a bad argument pointer from a good one";
  deviations.push_back({"[x]   arg ptr #1: 800200d3 (-1, NULL)", {}, pointer_why});
  deviations.push_back({"[x]   arg ptr #2: 800200d3 (-1, NULL)", {}, pointer_why});
  // The whole stack section of the recording is listed without model counterparts.
  const char* stack_why = "the stack section reads the console's stack layout and placement";
  for (const char* line :
       {"[x] Stack:", "[x]   No arg", "[x]   Odd arg", "[x]   Large arg",
        "      Low stack: WARNING: stack allocated low.", "[x]   Low stack",
        "      Without fill: WARNING: stack not set to FF, instead: cccccccc.", "[x]   Without fill",
        "      Clear stack: WARNING: stack cleared to something after delete: 00000000.",
        "[x]   Clear stack"}) {
    deviations.push_back({line, {}, stack_why});
  }
  expect_recording(lines, R"(
[x] Thread IDs:
[x]   Normal: 00000000
[x]   Twice: 800201a4
[x]   NULL: 80020197
[x]   Current: 800201a4
[x]   Deleted: 80020198
[x]   Invalid: 80020198

[x] Argument length:
[x]   With NULL ptr: 00000000 (0, NULL)
[x]   -1 arg length: 800200d3 (-1, NULL)
[x]   -2147483648 arg length: 800200d3 (-1, NULL)
[x]   0 arg length: 00000000 (0, NULL)
[x]   1 arg length: 00000000 (1, stack+0x6f0)
[x]   2 arg length: 00000000 (2, stack+0x6f0)
[x]   3 arg length: 00000000 (3, stack+0x6f0)
[x]   4 arg length: 00000000 (4, stack+0x6f0)
[x]   5 arg length: 00000000 (5, stack+0x6f0)
[x]   6 arg length: 00000000 (6, stack+0x6f0)
[x]   7 arg length: 00000000 (7, stack+0x6f0)
[x]   8 arg length: 00000000 (8, stack+0x6f0)
[x]   80 arg length: 00000000 (80, stack+0x6b0)
[x]   90 arg length: 00000000 (90, stack+0x6a0)
[x]   1536 arg length: 00000000 (1536, stack+0x100)

[x] Argument pointers:
[x]   arg ptr #0: 00000000 (4, stack+0x6f0)
[x]   arg ptr #1: 800200d3 (-1, NULL)
[x]   arg ptr #2: 800200d3 (-1, NULL)

[x] Priorities:
[x]   priority 0x08: 00000000 (current-0x18, resched)
[x]   priority 0x1f: 00000000 (current-0x01, resched)
[r]   priority 0x20: 00000000 (current+0x00, deferred)
[r]   priority 0x21: 00000000 (current+0x01, deferred)
[r]   priority 0x40: 00000000 (current+0x20, deferred)

[x] Stack:
[x]   No arg
[x]   Odd arg
[x]   Large arg
      Low stack: WARNING: stack allocated low.
[x]   Low stack
      Without fill: WARNING: stack not set to FF, instead: cccccccc.
[x]   Without fill
      Clear stack: WARNING: stack cleared to something after delete: 00000000.
[x]   Clear stack
)",
                   deviations);
}

// The thread-end recordings of threadend.c, each block on its own.
TEST(Threads, T5_TerminatedThreadSeenByItsEndWaiter) {
  Program p;
  const auto lines = p.run([&] {
    // Priority 0x1F makes this thread run inside the start call, print, and then block in its
    // delay, which hands control back so the terminate below finds it mid-delay.
    const int32_t delay_thread = p.create_thread("delayThread", 0x1F, 0x1000, 0, [](uint32_t, void*) {
      program().checkpoint("  * delayFunc");
      sceKernelDelayThread(500);
      return 7;
    });
    sceKernelStartThread(delay_thread, 0, nullptr);
    sceKernelTerminateThread(delay_thread);
    // Passed by pointer so the call can write back what is left; the recorded 500 shows the wait
    // on an already terminated thread returned without using any of it.
    uint32_t timeout_us = 500;
    const int32_t result = sceKernelWaitThreadEnd(delay_thread, &timeout_us);
    p.checkpoint(strf("  Terminated thread: %s, timeout: %u", hex(result).c_str(), timeout_us));
  });
  expect_recording(lines, R"(
[x]   * delayFunc
[x]   Terminated thread: 800201ac, timeout: 500
)");
}

TEST(Threads, T5_SleepingThreadDeletedUnderItsEndWaiter) {
  Program p;
  const auto lines = p.run([&] {
    const int32_t never = p.create_thread("neverThread", 0x1F, 0x1000, 0, [](uint32_t, void*) {
      sceKernelSleepThread();
      return 8;
    });
    // Reads the target id through argp only after its 100 us delay; target lives in the main
    // thread's frame, which stays blocked in the wait below until then.
    const int32_t deleter = p.create_thread("deleteThread", 0x1F, 0x1000, 0, [](uint32_t, void* argp) {
      sceKernelDelayThread(100);
      const int32_t result = sceKernelTerminateDeleteThread(*static_cast<int32_t*>(argp));
      program().checkpoint("  * Delete thread: " + hex(result));
      return 1;
    });
    p.restart_probe();
    sceKernelStartThread(never, 0, nullptr);
    int32_t target = never;
    sceKernelStartThread(deleter, sizeof target, &target);
    // No timeout is given, so this returns only because the target is terminated and deleted under
    // it, with the recorded error instead of success; "timeout: -1" is literal text.
    const int32_t result = sceKernelWaitThreadEnd(never, nullptr);
    p.checkpoint(strf("  Thread deleted: %s, timeout: -1", hex(result).c_str()));
  });
  expect_recording(lines, R"(
[r]   * Delete thread: 00000000
[x]   Thread deleted: 800201ac, timeout: -1
)");
}

TEST(Threads, T5_EndWaitsOnDeletedThreads) {
  Program p;
  const auto lines = p.run([&] {
    auto delay_body = [](uint32_t, void*) {
      sceKernelDelayThread(500);
      return 7;
    };
    const int32_t delay_thread = p.create_thread("delayThread", 0x1F, 0x1000, 0, delay_body);
    const int32_t suicide = p.create_thread("suicideThread", 0x1F, 0x1000, 0, [](uint32_t, void*) {
      return sceKernelExitDeleteThread(9);
    });
    // Each wait gets a fresh 1000 us timeout, and the recorded 1000 shows none of it used.
    auto wait_and_show = [&](const char* title) {
      uint32_t timeout_us = 1000;
      const int32_t result = sceKernelWaitThreadEnd(delay_thread, &timeout_us);
      p.checkpoint(strf("  %s: %s, timeout: %u", title, hex(result).c_str(), timeout_us));
    };
    // The thread was never started; terminate-and-delete removes it, so every wait that follows is
    // on an id that no longer exists.
    sceKernelTerminateDeleteThread(delay_thread);
    wait_and_show("Terminated/deleted");
    sceKernelDeleteThread(delay_thread);
    wait_and_show("Deleted");
    // At priority 0x1F the thread runs at once and deletes itself as it exits; the delay gives it
    // room to finish.
    sceKernelStartThread(suicide, 0, nullptr);
    sceKernelDelayThread(500);
    wait_and_show("Exit deleted");
  });
  expect_recording(lines, R"(
[x]   Terminated/deleted: 80020198, timeout: 1000
[x]   Deleted: 80020198, timeout: 1000
[r]   Exit deleted: 80020198, timeout: 1000
)");
}

TEST(Scheduling, C2_SemaphoreHandOffToAMoreUrgentThread) {
  Program p;
  // Every marker is printed through this format, so the recording's lines read "[x/y] " or "[r/y]
  // ".
  p.set_marker_format("[%c/y] ");
  const auto lines = p.run([&] {
    // Maps any positive id to 1 so the recording does not depend on which ids are handed out; an
    // error (0 or negative) prints as is.
    auto created = [](int32_t id) { return hex(id > 0 ? 1 : id); };
    p.section("Semas without changes:");
    // Count 0, maximum 1: the signal raises it to 1, the wait takes it back to 0, and waiting for
    // 9, above the maximum, returns at once with the recorded error instead of blocking.
    int32_t sema = sceKernelCreateSema("sema", 0, 0, 1, nullptr);
    p.checkpoint("sceKernelCreateSema: " + created(sema));
    p.checkpoint("sceKernelSignalSema: " + hex(sceKernelSignalSema(sema, 1)));
    p.checkpoint("sceKernelWaitSema: " + hex(sceKernelWaitSema(sema, 1, nullptr)));
    p.checkpoint("sceKernelWaitSema too much: " + hex(sceKernelWaitSema(sema, 9, nullptr)));
    p.checkpoint("sceKernelDeleteSema: " + hex(sceKernelDeleteSema(sema)));
    // Count 1, maximum 2.
    sema = sceKernelCreateSema("test", 0, 1, 2, nullptr);
    p.checkpoint("sceKernelCreateSema: " + created(sema));
    // More urgent than the main thread, so it runs inside the start call and blocks waiting for 2
    // while the count is only 1.
    const int32_t lock = p.create_thread("sema lock", 0x1F, 0x1000, 0, [](uint32_t, void* argp) {
      const int32_t s = *static_cast<int32_t*>(argp);
      program().checkpoint("T sceKernelWaitSema: " + hex(sceKernelWaitSema(s, 2, nullptr)));
      program().checkpoint("T sceKernelDelayThread: " + hex(sceKernelDelayThread(3000)));
      program().checkpoint("T sceKernelSignalSema: " + hex(sceKernelSignalSema(s, 1)));
      return 0;
    });
    p.checkpoint("S sceKernelCreateThread: " + created(lock));
    // The thread copies the id out through argp on its first line, while the start call is still
    // running.
    p.checkpoint("S sceKernelStartThread: " + hex(sceKernelStartThread(lock, sizeof sema, &sema)));
    uint32_t timeout_us = 300;
    // The recording shows this wait for 1 failing after 300 us even though the count is 1, while
    // the thread waits for 2.
    p.checkpoint("sceKernelWaitSema: " + hex(sceKernelWaitSema(sema, 1, &timeout_us)));
    // Raises the count to 2, which lets the more urgent thread through at once, so its "T
    // sceKernelWaitSema" line is recorded before this line.
    p.checkpoint("sceKernelSignalSema: " + hex(sceKernelSignalSema(sema, 1)));
    timeout_us = 10000;
    // The thread is still in its 3000 us delay; this waits until it signals and ends, well inside
    // 10000 us.
    p.checkpoint("E sceKernelWaitThreadEnd: " + hex(sceKernelWaitThreadEnd(lock, &timeout_us)));
    p.checkpoint("E sceKernelTerminateDeleteThread: " + hex(sceKernelTerminateDeleteThread(lock)));
    // The thread's final signal left a count of 1, so polling for 1 succeeds.
    p.checkpoint("sceKernelPollSema: " + hex(sceKernelPollSema(sema, 1)));
    p.checkpoint("sceKernelDeleteSema: " + hex(sceKernelDeleteSema(sema)));
  });
  expect_recording(lines, R"(
[x/y] Semas without changes:
[x/y] sceKernelCreateSema: 00000001
[x/y] sceKernelSignalSema: 00000000
[x/y] sceKernelWaitSema: 00000000
[x/y] sceKernelWaitSema too much: 800201bd
[x/y] sceKernelDeleteSema: 00000000
[x/y] sceKernelCreateSema: 00000001
[x/y] S sceKernelCreateThread: 00000001
[x/y] S sceKernelStartThread: 00000000
[r/y] sceKernelWaitSema: 800201a8
[x/y] T sceKernelWaitSema: 00000000
[x/y] sceKernelSignalSema: 00000000
[r/y] T sceKernelDelayThread: 00000000
[x/y] T sceKernelSignalSema: 00000000
[r/y] E sceKernelWaitThreadEnd: 00000000
[x/y] E sceKernelTerminateDeleteThread: 00000000
[x/y] sceKernelPollSema: 00000000
[x/y] sceKernelDeleteSema: 00000000
)");
}

TEST(Scheduling, C3_WakeUpOrderWithSemaphoresAndSleeping) {
  Program p;
  const auto lines = p.run([&] {
    const char* separator = "------------------------\n";
    p.print(separator);
    int32_t sema = sceKernelCreateSema("sema1", 0, 0, 1, nullptr);
    // The thread is more urgent than the main thread, so it prints and signals on start, then
    // sleeps until each wakeup; each wakeup lets it print the next line before the main thread
    // goes on.
    int32_t thread = p.create_thread("Test Thread", 0x12, 0x10000, 0, [&sema](uint32_t, void*) {
      for (int n = 0; n < 5; ++n) {
        program().print(strf("[1]:%d\n", n));
        sceKernelSignalSema(sema, 1);
        sceKernelSleepThread();
      }
      program().print("[1]\n");
      sceKernelSignalSema(sema, 1);
      return 0;
    });
    sceKernelStartThread(thread, 0, nullptr);
    // Reused without reset, so all six waits draw on one 20000 us budget; each finds the count
    // already raised by the thread.
    uint32_t timeout_us = 20000;
    for (int n = 0; n < 5; ++n) {
      sceKernelWaitSema(sema, 1, &timeout_us);
      p.print(strf("[0]:%d\n", n));
      sceKernelDelayThread(10000);
      sceKernelWakeupThread(thread);
    }
    sceKernelWaitSema(sema, 1, &timeout_us);
    sceKernelTerminateDeleteThread(thread);
    sceKernelDeleteSema(sema);
    p.print("[0]\n");

    p.print(separator);
    sema = sceKernelCreateSema("sema1", 0, 0, 1, nullptr);
    // The thread runs on start and blocks in the wait at once, before the main thread issues its
    // wakeups.
    thread = p.create_thread("Test Thread", 0x12, 0x10000, 0, [&sema](uint32_t, void*) {
      sceKernelWaitSema(sema, 1, nullptr);
      for (const char* line : {"[1]\n", "[2]\n", "[3]\n"}) {
        program().print(line);
        sceKernelSleepThread();
      }
      sceKernelDelayThread(10000);
      program().print("[6]\n");
      return sceKernelExitThread(777);
    });
    sceKernelStartThread(thread, 0, nullptr);
    // The thread is blocked on the semaphore, not sleeping, so both wakeups are held; after the
    // signal it prints [1], and its first two sleeps use them up at once to print [2] and [3].
    sceKernelWakeupThread(thread);
    sceKernelWakeupThread(thread);
    p.print("[0]\n");
    sceKernelSignalSema(sema, 1);
    // The thread is now truly asleep after [3], so the main thread prints [4] after its delay; the
    // wakeup lets the thread start its own 10000 us delay, so [5] comes before [6], and [7] only
    // after the thread has exited.
    sceKernelDelayThread(10000);
    p.print("[4]\n");
    sceKernelWakeupThread(thread);
    p.print("[5]\n");
    sceKernelWaitThreadEnd(thread, nullptr);
    p.print("[7]\n");
    sceKernelDeleteThread(thread);
    sceKernelDeleteSema(sema);
  });
  expect_recording(lines, R"(
------------------------
[1]:0
[0]:0
[1]:1
[0]:1
[1]:2
[0]:2
[1]:3
[0]:3
[1]:4
[0]:4
[1]
[0]
------------------------
[0]
[1]
[2]
[3]
[4]
[5]
[6]
[7]
)");
}

}  // namespace
}  // namespace conformance
