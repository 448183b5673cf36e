// The console's semaphore recordings (S1-S4; S5-S11 in semaphore_calls_test.cpp), each procedure done again on
// the simulated console and its printed lines held against the recording.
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

// Casting to unsigned first prints a negative word in two's complement, so hex(-153) gives
// "FFFFFF67" and hex(0x4567) gives "00004567": always eight upper-case digits.
std::string hex(int32_t value) {
  return strf("%08X", static_cast<unsigned>(value));
}

// The state line of semaphores.c: Sema(Id=1,Size=56,…).
std::string own_state(int32_t id) {
  // The record is zeroed so any field the call leaves alone prints as zero, and its size field
  // tells the call how large a record it was given.
  SceKernelSemaInfo info{};
  info.size = static_cast<int32_t>(sizeof info);
  // The call's result is not checked, so the line is printed from whatever the record holds
  // afterwards.
  sceKernelReferSemaStatus(id, &info);
  // Any positive id prints as Id=1 and anything else as 0, so the line matches the recording
  // whatever id number the model hands out.
  return strf("Sema(Id=%d,Size=%d,Name='%s',Attr=%u,init=%d,cur=%d,max=%d,wait=%d)\n",
              id > 0 ? 1 : 0, info.size, info.name, info.attribute, info.initial_count,
              info.current_count, info.max_count, info.waiting_threads);
}

// Four threads block on a semaphore that starts at 0 with a maximum of 2. Main signals twice, one
// unit at a time, and then deletes it. The recording shows the waiting count falling 4, 3, 2, and
// the last two waiters print their [2] lines ahead of the deletion's result.
TEST(Semaphores, S1_FiveThreadsWaitingOnOneSemaphore) {
  Program p;
  const auto lines = p.run([&] {
    // Initial count 0 with maximum 2, so no wait can succeed until main signals.
    const int32_t sema = sceKernelCreateSema("sema1", 0, 0, 2, nullptr);
    p.append(own_state(sema));
    // Each waiter prints a [1] line before taking one unit and a [2] line after it is released.
    // Both lines show its start arguments, so the recording ties each release to one thread.
    auto waiting_body = [sema](uint32_t args, void* argp) {
      auto shown = [&] {
        // A null argp prints as "0000" rather than eight digits; otherwise the word argp points at
        // is shown.
        return argp != nullptr ? hex(*static_cast<int32_t*>(argp)) : std::string("0000");
      };
      program().append(strf("[1]:%u:%s\n", args, shown().c_str()));
      // One unit per wait and a null timeout, so the thread stays blocked until a signal gives it
      // a unit or the semaphore is deleted.
      sceKernelWaitSema(sema, 1, nullptr);
      program().append(strf("[2]:%u:%s\n", args, shown().c_str()));
      return 0;
    };
    int32_t threads[5];
    for (int i = 0; i < 4; ++i) {
      // All four waiters share one body and priority 0x12, so only their start arguments tell them
      // apart in the output.
      threads[i] = p.create_thread(strf("Thread-%d", i).c_str(), 0x12, 0x10000, 0, waiting_body);
    }
    // The fifth thread only writes 3 through its argp and ends. The closing VALUE-INVARIANT line
    // is held against 7, so that write must not reach main's value.
    threads[4] = p.create_thread("Thread-4", 0x12, 0x10000, 0, [](uint32_t, void* argp) {
      *static_cast<int32_t*>(argp) = 3;
      return 0;
    });
    // Printed before the threads start and again after the deletions, and expected as 7 both
    // times.
    int32_t value = 7;
    p.append(strf("VALUE-INVARIANT:%d\n", value));
    int32_t word0 = 0x4567;
    int32_t word2 = 0x0123;
    int32_t word3 = 0x12345678;
    // Each start passes an argument length and a pointer. Thread-1 gets a null pointer, and
    // Thread-4 gets a length of 4 with main's value.
    sceKernelStartThread(threads[0], 1, &word0);
    sceKernelStartThread(threads[1], 2, nullptr);
    sceKernelStartThread(threads[2], 0, &word2);
    sceKernelStartThread(threads[3], 4, &word3);
    sceKernelStartThread(threads[4], 4, &value);
    // Each round sleeps 10000 us before printing the state, which gives the other threads time to
    // run. The recorded wait counts across the three rounds are 4, 3, 2.
    for (int round = 0; round < 3; ++round) {
      sceKernelDelayThread(10000);
      p.append("---\n" + own_state(sema) + "---\n");
      // Only the first two rounds signal, so two waiters are still blocked when the semaphore is
      // deleted.
      if (round < 2) {
        sceKernelSignalSema(sema, 1);
      }
    }
    // The first deletion succeeds, and the two remaining waiters then print their [2] lines. The
    // second deletion uses the same, now deleted id and prints the failure code the recording
    // holds.
    p.append(hex(sceKernelDeleteSema(sema)) + "\n");
    p.append(hex(sceKernelDeleteSema(sema)) + "\n");
    p.append(strf("VALUE-INVARIANT:%d\n", value));
  });
  expect_recording(lines, R"(
Sema(Id=1,Size=56,Name='sema1',Attr=0,init=0,cur=0,max=2,wait=0)
VALUE-INVARIANT:7
[1]:1:FFFFFF67
[1]:0:0000
[1]:0:0000
[1]:4:12345678
---
Sema(Id=1,Size=56,Name='sema1',Attr=0,init=0,cur=0,max=2,wait=4)
---
[2]:1:FFFFFF67
---
Sema(Id=1,Size=56,Name='sema1',Attr=0,init=0,cur=0,max=2,wait=3)
---
[2]:0:0000
---
Sema(Id=1,Size=56,Name='sema1',Attr=0,init=0,cur=0,max=2,wait=2)
---
[2]:0:0000
[2]:4:12345678
00000000
80020199
VALUE-INVARIANT:7
)");
}

// Only the sign of the id is printed, so the test holds whatever positive number the model
// assigns.
TEST(Semaphores, S2_IdIsPositive) {
  Program p;
  const auto lines = p.run([&] {
    const int32_t sema = sceKernelCreateSema("sema1", 0, 0, 2, nullptr);
    p.print(sema > 0 ? "sema > 0 : ok\n" : "sema > 0 : error\n");
  });
  expect_recording(lines, "sema > 0 : ok\n");
}

// One row of the creation table: the printed title plus the name, attribute, initial count and
// maximum count passed to the creation call.
struct CreateCase {
  const char* title;
  const char* name;
  uint32_t attribute;
  int32_t initial;
  int32_t max;
};

TEST(Semaphores, S3_Creating) {
  Program p;
  const auto lines = p.run([&] {
    // A created semaphore is printed and deleted at once so the cases do not pile up; a refused
    // one prints the returned code. options defaults to null.
    auto create = [&](const CreateCase& c, void* options = nullptr) {
      const int32_t id = sceKernelCreateSema(c.name, c.attribute, c.initial, c.max, options);
      if (id > 0) {
        p.checkpoint(strf("  %s: OK %s", c.title, sema_state(id).c_str()));
        sceKernelDeleteSema(id);
      } else {
        p.checkpoint(strf("  %s: %s", c.title, outcome(id).c_str()));
      }
    };
    p.section("Names:");
    create({"NULL name", nullptr, 0, 0, 2});
    create({"Blank name", "", 0, 0, 2});
    create({"Long name", "1234567890123456789012345678901234567890123456789012345678901234", 0, 0, 2});
    // Both are created before either is deleted, so the two share the name at the same time; the
    // recording shows both accepted.
    const int32_t first = sceKernelCreateSema("create", 0, 0, 2, nullptr);
    const int32_t second = sceKernelCreateSema("create", 0, 0, 2, nullptr);
    p.checkpoint("  Two with same name #1: " + sema_state(first));
    p.checkpoint("  Two with same name #2: " + sema_state(second));
    sceKernelDeleteSema(first);
    sceKernelDeleteSema(second);

    p.section("Attributes:");
    // The title is the attribute in lower-case hex without a prefix, so 0x1FF prints as "1ff".
    for (uint32_t attribute : {0x1u, 0x100u, 0x1FFu, 0x200u, 0x400u, 0x800u, 0x900u, 0x1000u,
                               0x2000u, 0x4000u, 0x8000u, 0x10000u}) {
      const std::string title = strf("%x", attribute);
      create({title.c_str(), "create", attribute, 0, 2});
    }

    p.section("Counts:");
    // The recording has the console accepting each of these, including an initial count above the
    // maximum and a negative maximum, and showing the counts unchanged.
    create({"Negative initial count", "create", 0, -1, 2});
    create({"Positive initial count", "create", 0, 1, 2});
    create({"Initial count above max", "create", 0, 3, 2});
    create({"Negative max count", "create", 0, 0, -1});
    create({"Large initial count", "create", 0, 65537, 0});
    create({"Large max count", "create", 0, 0, 65537});

    p.section("Option sizes:");
    for (int32_t size : {-1, 0, 1, 4, 8, 16, 32, 64, 256, 0x7FFFFFFF}) {
      // Only the first word holds the size under test; the other 31 words are zero.
      int32_t options[32] = {size};
      const std::string title = strf("%d", size);
      create({title.c_str(), "create", 0, 0, 2}, options);
    }

    p.section("Scheduling:");
    // Maps any positive id to 1 so the probe line does not depend on id numbers; a failure keeps
    // its code.
    auto created = [](int32_t id) { return id > 0 ? 1 : id; };
    basic_probe("NULL name",
                [&](const ProbeSemas&) { return created(sceKernelCreateSema(nullptr, 0, 0, 1, nullptr)); });
    basic_probe("Create signaled",
                [&](const ProbeSemas&) { return created(sceKernelCreateSema("create", 0, 1, 1, nullptr)); });
    basic_probe("Create not signaled",
                [&](const ProbeSemas&) { return created(sceKernelCreateSema("create", 0, 0, 1, nullptr)); });
    // Runs once with init 0 and once with init 1. The first step waits 1000 us and the second
    // signals the waited semaphore by one, and the recorded letter order differs between the two
    // runs.
    for (int32_t init : {0, 1}) {
      two_step_probe(init == 0 ? "Initial not signaled" : "Initial signaled", init, 1,
                     [](const ProbeSemas&, int32_t&) { sceKernelDelayThread(1000); },
                     [](const ProbeSemas& semas, int32_t& main_result) {
                       main_result = sceKernelSignalSema(semas.waited, 1);
                     });
    }

    std::vector<int32_t> ids;
    int32_t failed = 0;
    // The loop stops after 1024 ids or at the first negative return, which failed then holds for
    // the printed line.
    while (ids.size() < 1024 && failed >= 0) {
      failed = sceKernelCreateSema("create", 0, 0, 2, nullptr);
      if (failed > 0) {
        ids.push_back(failed);
      }
    }
    p.append(failed >= 0 ? std::string("Create 1024: OK\n")
                         : strf("Create 1024: Failed at %zu (%08X)\n", ids.size(),
                                static_cast<unsigned>(failed)));
    // Every semaphore created here is deleted before the test ends.
    for (int32_t id : ids) {
      sceKernelDeleteSema(id);
    }
  });
  expect_recording(lines, R"(
[x] Names:
[x]   NULL name: Failed (80020001)
[x]   Blank name: OK Sema: OK (size=56,name='',attr=0,init=0,cur=0,max=2,wait=0)
[x]   Long name: OK Sema: OK (size=56,name='1234567890123456789012345678901',attr=0,init=0,cur=0,max=2,wait=0)
[x]   Two with same name #1: Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=2,wait=0)
[x]   Two with same name #2: Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=2,wait=0)

[x] Attributes:
[x]   1: OK Sema: OK (size=56,name='create',attr=1,init=0,cur=0,max=2,wait=0)
[x]   100: OK Sema: OK (size=56,name='create',attr=256,init=0,cur=0,max=2,wait=0)
[x]   1ff: OK Sema: OK (size=56,name='create',attr=511,init=0,cur=0,max=2,wait=0)
[x]   200: Failed (80020191)
[x]   400: Failed (80020191)
[x]   800: Failed (80020191)
[x]   900: Failed (80020191)
[x]   1000: Failed (80020191)
[x]   2000: Failed (80020191)
[x]   4000: Failed (80020191)
[x]   8000: Failed (80020191)
[x]   10000: Failed (80020191)

[x] Counts:
[x]   Negative initial count: OK Sema: OK (size=56,name='create',attr=0,init=-1,cur=-1,max=2,wait=0)
[x]   Positive initial count: OK Sema: OK (size=56,name='create',attr=0,init=1,cur=1,max=2,wait=0)
[x]   Initial count above max: OK Sema: OK (size=56,name='create',attr=0,init=3,cur=3,max=2,wait=0)
[x]   Negative max count: OK Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=-1,wait=0)
[x]   Large initial count: OK Sema: OK (size=56,name='create',attr=0,init=65537,cur=65537,max=0,wait=0)
[x]   Large max count: OK Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=65537,wait=0)

[x] Option sizes:
[x]   -1: OK Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=2,wait=0)
[x]   0: OK Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=2,wait=0)
[x]   1: OK Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=2,wait=0)
[x]   4: OK Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=2,wait=0)
[x]   8: OK Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=2,wait=0)
[x]   16: OK Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=2,wait=0)
[x]   32: OK Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=2,wait=0)
[x]   64: OK Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=2,wait=0)
[x]   256: OK Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=2,wait=0)
[x]   2147483647: OK Sema: OK (size=56,name='create',attr=0,init=0,cur=0,max=2,wait=0)

[x] Scheduling:
NULL name: A1B1C2E1D1F2 (thread=800201B5, main=80020001)
Create signaled: A1B1C2E1D1F2 (thread=800201B5, main=00000001)
Create not signaled: A1B1C2E1D1F2 (thread=800201B5, main=00000001)
Initial not signaled: A1B1C2E2D1F2 (thread=00000000, main=00000000)
Initial signaled: A1B1D2C2E1F1 (thread=00000000, main=00000000)
Create 1024: OK
)");
}

// Covers signal results and the counts they leave for valid, invalid and deleted ids, then signals
// made while another thread waits.
TEST(Semaphores, S4_Signalling) {
  Program p;
  const auto lines = p.run([&] {
    // Not const, since it is given a second semaphore below and is then kept, deleted, for the
    // "Deleted" case.
    int32_t sema = sceKernelCreateSema("signal", 0, 0, 1, nullptr);
    p.print(sema_state(sema, true) + "\n");
    // Prints the signal's outcome and then the state the semaphore is left in, for rejected ids
    // too.
    auto signal = [&](const char* title, int32_t id, int32_t count) {
      p.print(strf("%s: %s\n", title, outcome(sceKernelSignalSema(id, count)).c_str()));
      p.print(sema_state(id, true) + "\n");
    };
    // With maximum 1 and count 0, +2 would pass the maximum, so it is refused and the count stays
    // unchanged. Then +1 brings the count to 1, -1 takes it back to 0, -2 takes it to -2, and 0
    // leaves it at -2, as recorded.
    signal("Basic +2", sema, 2);
    signal("Basic +1", sema, 1);
    signal("Negative - 1", sema, -1);
    signal("Negative - 2", sema, -2);
    signal("Zero", sema, 0);
    sceKernelDeleteSema(sema);
    // Starting at -3 with maximum 3, a signal of 1 leaves the count at -2.
    sema = sceKernelCreateSema("signal", 0, -3, 3, nullptr);
    p.print(sema_state(sema, true) + "\n");
    signal("Start negative", sema, 1);
    sceKernelDeleteSema(sema);
    // These use id 0, an id never handed out, and the id deleted just above.
    signal("NULL", 0, 1);
    signal("Invalid", kUnknownId, 1);
    signal("Deleted", sema, 1);

    two_step_probe(
        "Signal other then same", 0, 0,
        [](const ProbeSemas& semas, int32_t& r) { r = sceKernelSignalSema(semas.other, 1); },
        [](const ProbeSemas& semas, int32_t& r) { r = sceKernelSignalSema(semas.waited, 1); });
    // waited picks semas.waited over semas.other as the signal target.
    struct Case {
      const char* title;
      bool waited;
      int32_t count;
    };
    // Id 0 with a count of 0.
    basic_probe("NULL", [](const ProbeSemas&) { return sceKernelSignalSema(0, 0); });
    for (const Case& c : {Case{"Other + 2", false, 2}, Case{"Other + 1", false, 1},
                          Case{"Other - 1", false, -1}, Case{"Same + 2", true, 2},
                          Case{"Same + 1", true, 1}, Case{"Same - 1", true, -1}}) {
      basic_probe(c.title, [&c](const ProbeSemas& semas) {
        return sceKernelSignalSema(c.waited ? semas.waited : semas.other, c.count);
      });
    }
  });
  expect_recording(lines, R"(
Sema: OK (size=56,name='signal',attr=0,init=0,cur=0,max=1,wait=0)
Basic +2: Failed (800201AE)
Sema: OK (size=56,name='signal',attr=0,init=0,cur=0,max=1,wait=0)
Basic +1: OK
Sema: OK (size=56,name='signal',attr=0,init=0,cur=1,max=1,wait=0)
Negative - 1: OK
Sema: OK (size=56,name='signal',attr=0,init=0,cur=0,max=1,wait=0)
Negative - 2: OK
Sema: OK (size=56,name='signal',attr=0,init=0,cur=-2,max=1,wait=0)
Zero: OK
Sema: OK (size=56,name='signal',attr=0,init=0,cur=-2,max=1,wait=0)
Sema: OK (size=56,name='signal',attr=0,init=-3,cur=-3,max=3,wait=0)
Start negative: OK
Sema: OK (size=56,name='signal',attr=0,init=-3,cur=-2,max=3,wait=0)
NULL: Failed (80020199)
Sema: Failed (00000000)
Invalid: Failed (80020199)
Sema: Invalid (80020199)
Deleted: Failed (80020199)
Sema: Invalid (80020199)
Signal other then same: A1B1C2E1D1F2 (thread=00000000, main=00000000)
NULL: A1B1C2E1D1F2 (thread=800201B5, main=80020199)
Other + 2: A1B1C2E1D1F2 (thread=800201B5, main=800201AE)
Other + 1: A1B1C2E1D1F2 (thread=800201B5, main=800201AE)
Other - 1: A1B1C2E1D1F2 (thread=800201B5, main=00000000)
Same + 2: A1B1C2D1E2F1 (thread=00000000, main=00000000)
Same + 1: A1B1C2D1E2F1 (thread=00000000, main=00000000)
Same - 1: A1B1C2E1D1F2 (thread=800201B5, main=00000000)
)");
}

}  // namespace
}  // namespace conformance
