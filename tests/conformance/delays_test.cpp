// The console's recordings of delays (C1, D7): how delays, thread starts and
// vblank waits interleave, and how long a delay lasts by the console's clocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/display.h"
#include "platform/threadman.h"
#include "sim/model/kernel/kernel_extras.h"
#include "tests/conformance/program.h"
#include "tests/conformance/recording.h"

namespace conformance {
namespace {

// What the procedure's own code takes on the console (docs/conformance.md,
// "Procedure time"): writing a line, and creating a thread, which fills its
// 64 KiB stack.
constexpr uint64_t kLineUs = 70;
constexpr uint64_t kCreateUs = 500;

// Charges kLineUs of simulated time before recording the line, so writing a line counts toward
// where it falls against other threads' delay ends. It goes through program() rather than a passed
// Program, so it can be called from inside thread bodies as well as from main.
void timed_checkpoint(const std::string& text) {
  program().spend_us(kLineUs);
  program().checkpoint(text);
}

// Three threads at 0x18 each write a line and then wait (a delay or the next
// vblank) four times, then signal the end semaphore; main, at 0x20, creates
// and starts them one by one and waits for all three.
void interleave(Program& p, const char* title, uint32_t delay_us, bool vblank) {
  p.section(title);
  // The semaphore starts at 0 with a maximum of 4. Each thread signals 1 when it finishes and main
  // waits for 3, so main resumes only after all three threads are done.
  const int32_t end = sceKernelCreateSema("EndSema", 0, 0, 4, nullptr);
  auto body = [end, vblank](uint32_t, void* argp) {
    const auto* arg = static_cast<const uint32_t*>(argp);
    // Four rounds; count runs 3, 2, 1, 0 and gives each line its "@3" to "@0" suffix.
    for (int count = 3; count >= 0; --count) {
      if (vblank) {
        // Uppercase hex with no asterisk. Only the low byte of arg[0] is n here, which is why the
        // recorded lines read FFFFFF00 to FFFFFF02.
        timed_checkpoint(strf("  %08X @%d", arg[0], count));
        sceDisplayWaitVblankStart();
      } else {
        timed_checkpoint(strf("  * %08x @%d", arg[0], count));
        // arg[1] exists only in the delay case, where main passes two words.
        sceKernelDelayThread(arg[1]);
      }
    }
    sceKernelSignalSema(end, 1);
    return 0;
  };
  int32_t threads[3];
  for (uint32_t n = 0; n < 3; ++n) {
    const std::string name = strf("Thread-%u", n);
    // The creation cost is charged before the thread exists, so it delays main and lets earlier
    // threads' delays expire in the meantime.
    p.spend_us(kCreateUs);
    // At 0x18 the new thread is more urgent than main at 0x20. It runs as soon as it starts and
    // writes its first line before main's "Started thread n".
    threads[n] = p.create_thread(name.c_str(), 0x18, 0x10000, 0, body);
    if (vblank) {
      // One byte of n is copied; the thread reads a word, whose other bytes
      // are the stack's fill.
      sceKernelStartThread(threads[n], 1, &n);
    } else {
      // Eight bytes: the thread reads n as arg[0] and the delay length as arg[1].
      uint32_t arg[2] = {n, delay_us};
      sceKernelStartThread(threads[n], sizeof arg, arg);
      // Only the delay runs record a start line; the vblank run's recording has none.
      timed_checkpoint(strf("  Started thread %u", n));
    }
  }
  timed_checkpoint("  Waiting");
  sceKernelWaitSema(end, 3, nullptr);
  timed_checkpoint("  Finished");
  // Every thread has returned by now, because each signals only after its last round.
  for (int32_t id : threads) {
    sceKernelDeleteThread(id);
  }
  sceKernelDeleteSema(end);
}

TEST(Scheduling, C1_DelaysStartsAndVblankWaitsInterleaved) {
  Program p;
  const auto lines = p.run([&] {
    p.section("testNoThreadSwitchingWhenSuspendedInterrupts:");
    const int32_t sleeper = p.create_thread("Sleeping Thread", 0x10, 0x1000, 0, [](uint32_t, void*) {
      program().checkpoint("  Sleeping Thread: going to sleep");
      sceKernelSleepThread();
      program().checkpoint("  Sleeping Thread: that was a nice nap");
      return 0;
    });
    sceKernelStartThread(sleeper, 0, nullptr);
    // The 100000 us delay lets the sleeper, at 0x10 more urgent than main, run and go to sleep
    // before it is woken.
    sceKernelDelayThread(100000);
    // The console's procedure disables interrupts around the next two lines.
    p.checkpoint(strf("  sceKernelWakeupThread: %08x", static_cast<unsigned>(sceKernelWakeupThread(sleeper))));
    p.checkpoint("  Main Thread with disabled interrupts");
    p.checkpoint("  Main Thread with enabled interrupts");
    sceKernelDeleteThread(sleeper);

    // One-microsecond delays, then 500 us delays, then vblank waits, each with a fresh semaphore
    // and fresh threads.
    interleave(p, "testSimpleScheduling (1):", 1, false);
    interleave(p, "testSimpleScheduling (500):", 500, false);
    interleave(p, "testSimpleVblankScheduling:", 0, true);
  });
  const char* const no_interrupts =
      "The model has no interrupts to disable: the woken thread, more urgent, runs as the wake-up returns.";
  // Each entry after the recording gives a recorded block, the lines the model writes in its place
  // (none means the block is dropped) and the reason.
  expect_recording(lines, R"(
[x] testNoThreadSwitchingWhenSuspendedInterrupts:
[x]   Sleeping Thread: going to sleep
[r]   sceKernelWakeupThread: 00000000
[x]   Main Thread with disabled interrupts
[x]   Sleeping Thread: that was a nice nap
[x]   Main Thread with enabled interrupts

[x] testSimpleScheduling (1):
[x]   * 00000000 @3
[x]   Started thread 0
[x]   * 00000000 @2
[x]   * 00000000 @1
[x]   * 00000001 @3
[x]   * 00000001 @2
[x]   * 00000000 @0
[x]   Started thread 1
[x]   * 00000001 @1
[x]   * 00000001 @0
[x]   * 00000002 @3
[x]   * 00000002 @2
[x]   Started thread 2
[x]   Waiting
[r]   * 00000002 @1
[r]   * 00000002 @0
[r]   Finished

[x] testSimpleScheduling (500):
[x]   * 00000000 @3
[x]   Started thread 0
[x]   * 00000000 @2
[x]   * 00000001 @3
[x]   Started thread 1
[x]   * 00000000 @1
[x]   * 00000001 @2
[x]   * 00000002 @3
[x]   Started thread 2
[x]   Waiting
[r]   * 00000000 @0
[x]   * 00000001 @1
[r]   * 00000002 @2
[r]   * 00000001 @0
[r]   * 00000002 @1
[r]   * 00000002 @0
[r]   Finished

[x] testSimpleVblankScheduling:
[x]   FFFFFF00 @3
[x]   FFFFFF01 @3
[x]   FFFFFF02 @3
[x]   Waiting
[r]   FFFFFF00 @2
[x]   FFFFFF01 @2
[x]   FFFFFF02 @2
[r]   FFFFFF00 @1
[x]   FFFFFF01 @1
[x]   FFFFFF02 @1
[r]   FFFFFF00 @0
[x]   FFFFFF01 @0
[x]   FFFFFF02 @0
[r]   Finished
)",
                   {{"[r]   sceKernelWakeupThread: 00000000",
                     {"[r]   Sleeping Thread: that was a nice nap", "[x]   sceKernelWakeupThread: 00000000"},
                     no_interrupts},
                    {"[x]   Sleeping Thread: that was a nice nap", {}, no_interrupts},
                    {R"([x]   * 00000000 @2
[x]   * 00000000 @1
[x]   * 00000001 @3
[x]   * 00000001 @2
[x]   * 00000000 @0
[x]   Started thread 1
[x]   * 00000001 @1
[x]   * 00000001 @0
[x]   * 00000002 @3
[x]   * 00000002 @2
[x]   Started thread 2
[x]   Waiting
[r]   * 00000002 @1
[r]   * 00000002 @0)",
                     {"[x]   * 00000000 @2", "[x]   * 00000000 @1", "[x]   * 00000001 @3", "[x]   * 00000000 @0",
                      "[x]   Started thread 1", "[x]   * 00000001 @2", "[x]   * 00000001 @1",
                      "[x]   * 00000001 @0", "[x]   * 00000002 @3", "[x]   Started thread 2", "[x]   Waiting",
                      "[r]   * 00000002 @2", "[r]   * 00000002 @1", "[r]   * 00000002 @0"},
                     "A delay under 200 us takes 210 us in the model, as the console's documented behaviour says; "
                     "in this run thread 1's second line came before thread 0's last, which delays of one length "
                     "cannot give. The recording's notes call this block a timing record, not a rule."},
                    {"[x]   * 00000001 @1",
                     {"[r]   * 00000001 @1"},
                     "On the console thread 1's delay ended while thread 0 was writing its last line; the model "
                     "spaces the three starts evenly, which leaves the probe a gap between the two lines. No "
                     "constant line and creation time gives both this gap and the order of the other lines."}});
}

// Two 1000 us delays by the C library's clock and by the system time; how
// many of two such delays' microseconds fall between 900 and 1100.
std::string averaged_delay_line(const char* clock_name, int64_t (*now_us)()) {
  const int64_t start = now_us();
  sceKernelDelayThread(1000);
  // first is the time from start to the end of the first delay.
  const int64_t first = now_us() - start;
  sceKernelDelayThread(1000);
  // Subtracting first leaves only the second delay. For example, readings of 0, 1010 and 2005 give
  // first = 1010 and second = 995.
  const int64_t second = now_us() - start - first;
  // Integer division truncates. With 1010 and 995 the average is 1002, which lies strictly between
  // 900 and 1100, so the line reads OK. An average of exactly 900 or 1100 prints both values
  // instead.
  const int64_t average = (first + second) / 2;
  if (average > 900 && average < 1100) {
    return strf("%s: OK\n", clock_name);
  }
  return strf("%s: %lld, %lld\n", clock_name, static_cast<long long>(first), static_cast<long long>(second));
}

TEST(Delays, D7_DelayDurationsByTheClocks) {
  Program p;
  const auto lines = p.run([&] {
    // A captureless lambda converts to the function pointer; int64_t{} widens the clock's value to
    // match its return type.
    p.print(averaged_delay_line("sceKernelLibcClock", [] { return int64_t{sceKernelLibcClock()}; }));
    p.print("\n");
    p.print(averaged_delay_line("sceKernelGetSystemTimeWide", [] { return sceKernelGetSystemTimeWide(); }));
  });
  expect_recording(lines, R"(
sceKernelLibcClock: OK

sceKernelGetSystemTimeWide: OK
)");
}

TEST(Delays, D7_ADelayLastsAtLeastItsLengthByTheRealTimeClock) {
  Program p;
  const auto lines = p.run([&] {
    p.print("Checking sceRtcGetCurrentTick\n");
    uint64_t before = 0;
    uint64_t after = 0;
    sceRtcGetCurrentTick(&before);
    sceKernelDelayThread(2000);
    sceRtcGetCurrentTick(&after);
    // The difference is unsigned, and the line prints 1 only when at least 2000 ticks passed
    // across the 2000 us delay.
    p.print(strf("%d\n", after - before >= 2000 ? 1 : 0));
  });
  expect_recording(lines, R"(
Checking sceRtcGetCurrentTick
1
)");
}

}  // namespace
}  // namespace conformance
