// The console's recordings that its thread state record shows (T2, T5's
// "Status change", T7), each procedure done again on the simulated console.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/threadman.h"
#include "sim/model/kernel/cpu.h"
#include "sim/model/kernel/kernel_extras.h"
#include "tests/conformance/probes.h"
#include "tests/conformance/program.h"
#include "tests/conformance/recording.h"

namespace conformance {
namespace {

// Where an address of the record falls, named as the console's test names
// the areas. The model's threads start in host code, which has no console
// address: the program's own entry (its trampoline, program.h) stands for
// the program's code, which lies in user memory on the console (USER); any
// other address the model gives is host memory (UNKNOWN), a host stack too.
std::string area(uint32_t address) {
  // The host address of the program's entry, cut to 32 bits so it can be compared with the
  // uint32_t address.
  const auto program_entry =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Program::entry()));
  // Zero is tested first. Because of the cut, a host address whose low 32 bits equal the entry's
  // also reads as USER.
  return address == 0 ? "NULL" : address == program_entry ? "USER" : "UNKNOWN";
}

// The state record of a thread, asked for with the record's full size.
int32_t refer(int32_t id, SceKernelThreadInfo& info) {
  // The record is cleared on each call so nothing from an earlier call lingers, and the size field
  // is set so the call knows how large a record it was handed.
  info = {};
  info.size = static_cast<int32_t>(sizeof info);
  // Returns the call's code; T5 and T7 ignore it and print the record as it was left.
  return sceKernelReferThreadStatus(id, &info);
}

// The state line of the console's creation test, three lines long.
std::string thread_state(int32_t id) {
  SceKernelThreadInfo info;
  const int32_t result = refer(id, info);
  // A refused id returns only the outcome text, with no state fields.
  if (result < 0) {
    return outcome(result);
  }
  // The continuation lines are indented eight spaces to match the recording. Entry, stack and gp
  // go through area, so host addresses print as NULL, USER or UNKNOWN. The numeric fields print in
  // hex, except the four counters at the end.
  return strf("OK (size=%d, name=%s, attr=%x, status=%d, entry=%s, stack=%s, stackSize=%x,\n"
              "        gpReg=%s, initPrio=%x, currPrio=%x, waitType=%x, waitId=%x, exit=%08X\n"
              "        run=%u, intrPreempt=%u, threadPreempt=%u, release=%u",
              info.size, info.name, info.attribute, info.status, area(info.entry).c_str(),
              area(info.stack).c_str(), static_cast<unsigned>(info.stack_size),
              area(info.gp_register).c_str(), static_cast<unsigned>(info.initial_priority),
              static_cast<unsigned>(info.current_priority), static_cast<unsigned>(info.wait_type),
              static_cast<unsigned>(info.wait_id), static_cast<unsigned>(info.exit_status),
              info.run_clocks_low, info.interrupt_preempt_count, info.thread_preempt_count,
              info.release_count);
}

// A checkpoint with the new thread's state line, after which it is deleted;
// for a failed creation, the code.
void show_created(const std::string& title, int32_t id) {
  // Zero counts as a failure too; the line then shows the returned code.
  if (id <= 0) {
    program().checkpoint(title + ": " + outcome(id));
    return;
  }
  // Each thread is deleted after its line, so the cases do not add up before the 1024-creation
  // run.
  program().checkpoint(title + ": " + thread_state(id));
  sceKernelDeleteThread(id);
}

// What creating a thread takes on the console, which host code does not: it
// takes the stack from user memory. C1 shows some 500 us for a 64 KiB stack;
// the probes' 4 KiB stacks take a share of that in proportion, long enough for
// the worker's 1 us timed wait to end. A refused creation returns at once.
// The model's worker times out on whole microseconds (its calls take no
// time), so a creation ending on one would leave that timeout to fire at
// main's next call, after its E; half a microsecond more ends between them.
constexpr uint64_t kCreateSmallStackCycles = 30 * sim::kCyclesPerUs + sim::kCyclesPerUs / 2;

// The console's T2 recording, named so creating_threads_deviations can read its lines as well as
// the test comparing against it.
constexpr const char* kCreatingThreads = R"(
[x] Names:
[x]   Normal: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   NULL name: Failed (80020001)
[x]   Blank name: OK (size=104, name=, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   Long name: OK (size=104, name=1234567890123456789012345678901, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0

[x] Attributes:
[x]   0x1 attr: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x10 attr: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x50 attr: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x100 attr: Failed (80020191)
[x]   0x200 attr: Failed (80020191)
[x]   0x400 attr: Failed (80020191)
[x]   0x600 attr: Failed (80020191)
[x]   0x800 attr: Failed (80020191)
[x]   0xf00 attr: Failed (80020191)
[x]   0x1000 attr: Failed (80020191)
[x]   0x2000 attr: OK (size=104, name=create, attr=800020ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x4000 attr: OK (size=104, name=create, attr=800040ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x8000 attr: Failed (80020191)
[x]   0x6000 attr: OK (size=104, name=create, attr=800060ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0xf000 attr: Failed (80020191)
[x]   0x10000 attr: Failed (80020191)
[x]   0x20000 attr: Failed (80020191)
[x]   0x40000 attr: Failed (80020191)
[x]   0x80000 attr: Failed (80020191)
[x]   0xf0000 attr: Failed (80020191)
[x]   0x100000 attr: OK (size=104, name=create, attr=801000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x200000 attr: OK (size=104, name=create, attr=802000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x400000 attr: OK (size=104, name=create, attr=804000ff, status=16, entry=USER, stack=USER, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x800000 attr: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0xf00000 attr: OK (size=104, name=create, attr=807000ff, status=16, entry=USER, stack=USER, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x1000000 attr: Failed (80020191)
[x]   0x2000000 attr: Failed (80020191)
[x]   0x4000000 attr: Failed (80020191)
[x]   0x8000000 attr: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0xf000000 attr: Failed (80020191)
[x]   0x10000000 attr: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x20000000 attr: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x40000000 attr: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x80000000 attr: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0xf0000000 attr: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0

[x] Stack size:
[x]   Zero stack: Failed (80020194)
[x]   0xffffffff stack: Failed (80020190)
[x]   0x00000001 stack: Failed (80020194)
[x]   0xffff0000 stack: Failed (80020190)
[x]   0x00000100 stack: Failed (80020194)
[x]   0x000001ff stack: Failed (80020194)
[x]   0x00000200 stack: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=200,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x00001000 stack: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=1000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x00100000 stack: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=100000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x01000000 stack: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=1000000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x01000001 stack: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=1000100,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x20000000 stack: Failed (80020190)

[x] Priorities:
[x]   0x00 priority: Failed (80020193)
[x]   0x06 priority: Failed (80020193)
[x]   0x07 priority: Failed (80020193)
[x]   0x08 priority: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=200,
        gpReg=USER, initPrio=8, currPrio=8, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x77 priority: OK (size=104, name=create, attr=800000ff, status=16, entry=USER, stack=UNKNOWN, stackSize=200,
        gpReg=USER, initPrio=77, currPrio=77, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   0x78 priority: Failed (80020193)
[x]   0xffffffff priority: Failed (80020193)

[x] Entry:
[x]   Null entry: OK (size=104, name=create, attr=800000ff, status=16, entry=NULL, stack=UNKNOWN, stackSize=10000,
        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2
        run=0, intrPreempt=0, threadPreempt=0, release=0
[x]   Invalid entry: Failed (800200D3)

[x] Two with same name: OK

NULL name: A1B1C2E1D1F2 (thread=800201B5, main=80020001)
Priority 0x70: A1B1C2E2D1F2 (thread=800201B5, main=00000001)
Priority 0x08: A1B1C2E2D1F2 (thread=800201B5, main=00000001)
Create 1024: Failed at 29 (80020190)
)";

// The state line the model prints for a thread the console refuses.
std::vector<std::string> accepted(const std::string& head, const char* entry, const char* stack_size,
                                  const char* priority) {
  // For example, accepted("[x]   0x06 priority", "USER", "200", "6") yields the three lines with
  // entry=USER, stackSize=200, initPrio=6 and currPrio=6. Stack and gpReg are NULL in every case,
  // as they are for a model thread that was never started.
  return {strf("%s: OK (size=104, name=create, attr=800000ff, status=16, entry=%s, stack=NULL, "
               "stackSize=%s,",
               head.c_str(), entry, stack_size),
          strf("        gpReg=NULL, initPrio=%s, currPrio=%s, waitType=0, waitId=0, exit=800201A2",
               priority, priority),
          "        run=0, intrPreempt=0, threadPreempt=0, release=0"};
}

// Only the first match is replaced, and a line without it comes back unchanged, so the chained
// calls below fit both stack=UNKNOWN and stack=USER lines.
std::string replaced(std::string line, const std::string& from, const std::string& to) {
  const std::size_t at = line.find(from);
  return at == std::string::npos ? line : line.replace(at, from.size(), to);
}

// Each Deviation pairs text from the recording with the lines the model prints in its place and
// the reason. The list goes to expect_recording together with the recording at the end of T2.
std::vector<Deviation> creating_threads_deviations() {
  std::vector<Deviation> deviations;
  // Every state line the console printed differs in its first two lines'
  // stack and gp fields, written out from the recording itself.
  const char* no_stack_no_gp =
      "A thread's stack is the host fiber it gets when it starts, so one never started has none "
      "(the console takes it at creation, where stack=USER is the low placement of attribute "
      "0x400000); host code has no gp register.";
  const std::vector<std::string> recorded = lines_of(kCreatingThreads);
  // Stops one short of the end because each state line is paired with the line after it.
  for (std::size_t i = 0; i + 1 < recorded.size(); ++i) {
    const std::string& first = recorded[i];
    // Lines without ", stack=" are headers, failures or probe lines. The Null entry block is
    // skipped because its whole three lines are replaced by a deviation below, so its text is
    // covered by one deviation only.
    if (first.find(", stack=") == std::string::npos || first.find("Null entry") != std::string::npos) {
      continue;
    }
    // The third line of each block, the counters, matches as it is and is left out of the pair.
    const std::string second = recorded[i + 1];
    // The recorded two lines are joined with a newline. The model's pair has stack=UNKNOWN or
    // stack=USER turned to stack=NULL, and gpReg=USER turned to gpReg=NULL.
    deviations.push_back({first + "\n" + second,
                          {replaced(replaced(first, "stack=UNKNOWN", "stack=NULL"), "stack=USER",
                                    "stack=NULL"),
                           replaced(second, "gpReg=USER", "gpReg=NULL")},
                          no_stack_no_gp});
  }
  const char* priorities =
      "The model takes priorities 1-127, not the user range 0x08-0x77: the plugin is a kernel "
      "module and its manager thread runs at 1.";
  // thread_state prints initPrio with %x and no padding, so "06" and "07" lose their leading zero
  // through priority + 1, while "78" is passed whole. Stack 0x200 prints as 200.
  for (const char* priority : {"06", "07", "78"}) {
    deviations.push_back({strf("[x]   0x%s priority: Failed (80020193)", priority),
                          accepted(strf("[x]   0x%s priority", priority), "USER", "200",
                                   priority[0] == '0' ? priority + 1 : priority),
                          priorities});
  }
  // The recorded three-line success is replaced by a one-line refusal with the code the model
  // returns.
  deviations.push_back(
      {"[x]   Null entry: OK (size=104, name=create, attr=800000ff, status=16, entry=NULL, "
       "stack=UNKNOWN, stackSize=10000,\n"
       "        gpReg=USER, initPrio=20, currPrio=20, waitType=0, waitId=0, exit=800201A2\n"
       "        run=0, intrPreempt=0, threadPreempt=0, release=0",
       {"[x]   Null entry: Failed (80020001)"},
       "Starting a thread with a null entry would run address 0 on the host, so the model refuses "
       "it at creation."});
  // The model accepts this entry, and it prints as UNKNOWN since 0xDEADBEEF is not the program's
  // entry. 10000 and 20 are the stack size and priority the test passes, shown in hex.
  deviations.push_back({"[x]   Invalid entry: Failed (800200D3)",
                        accepted("[x]   Invalid entry", "UNKNOWN", "10000", "20"),
                        "The host cannot tell an entry such as 0xDEADBEEF from a good one."});
  // The console ran out after 29 stacks of 1 MiB, while the model creates all 1024.
  deviations.push_back({"Create 1024: Failed at 29 (80020190)",
                        {"Create 1024: OK"},
                        "Stacks are host memory, not counted against user memory, so 1 MiB stacks "
                        "do not run out."});
  return deviations;
}

TEST(Threads, T2_CreatingThreads) {
  Program p;
  const auto lines = p.run([&] {
    // No thread made in this test is started, so the body only has to exist.
    auto returns = [](uint32_t, void*) { return 0; };
    auto create = [&](const std::string& title, const char* name, int32_t priority, int32_t stack,
                      uint32_t attribute) {
      // Each case goes through show_created, which prints the thread's state line or code and
      // deletes a created thread.
      show_created(title, p.create_thread(name, priority, stack, attribute, returns));
    };
    p.section("Names:");
    // Priority 0x20 and a 0x10000 stack print as initPrio=20 and stackSize=10000, since
    // thread_state uses hex.
    create("  Normal", "create", 0x20, 0x10000, 0);
    create("  NULL name", nullptr, 0x20, 0x10000, 0);
    create("  Blank name", "", 0x20, 0x10000, 0);
    create("  Long name", "1234567890123456789012345678901234567890123456789012345678901234", 0x20,
           0x10000, 0);

    p.section("Attributes:");
    for (uint32_t attribute :
         {0x1u, 0x10u, 0x50u, 0x100u, 0x200u, 0x400u, 0x600u, 0x800u, 0xF00u, 0x1000u, 0x2000u,
          0x4000u, 0x8000u, 0x6000u, 0xF000u, 0x10000u, 0x20000u, 0x40000u, 0x80000u, 0xF0000u,
          0x100000u, 0x200000u, 0x400000u, 0x800000u, 0xF00000u, 0x1000000u, 0x2000000u,
          0x4000000u, 0x8000000u, 0xF000000u, 0x10000000u, 0x20000000u, 0x40000000u, 0x80000000u,
          0xF0000000u}) {
      // Every case uses the same name, priority and stack, so only the attribute varies the
      // outcome.
      create(strf("  0x%x attr", attribute), "create", 0x20, 0x10000, attribute);
    }

    p.section("Stack size:");
    // Negative sizes print through the unsigned cast, so -1 shows as 0xffffffff and -0x10000 as
    // 0xffff0000. The recording shows 0x01000001 raised to 1000100.
    for (int32_t stack : {0, -1, 1, -0x10000, 0x100, 0x1FF, 0x200, 0x1000, 0x100000, 0x1000000,
                          0x1000001, 0x20000000}) {
      create(stack == 0 ? "  Zero stack" : strf("  0x%08x stack", static_cast<unsigned>(stack)),
             "create", 0x20, stack, 0);
    }

    p.section("Priorities:");
    // All cases use a 0x200 stack. -1 prints as 0xffffffff, since %02x sets only a minimum width.
    for (int32_t priority : {0, 0x06, 0x07, 0x08, 0x77, 0x78, -1}) {
      create(strf("  0x%02x priority", static_cast<unsigned>(priority)), "create", priority, 0x200, 0);
    }

    p.section("Entry:");
    // Called directly rather than through p.create_thread, so the entry under test reaches the
    // creation call exactly as given.
    show_created("  Null entry", sceKernelCreateThread("create", nullptr, 0x20, 0x10000, 0, nullptr));
    // No code is at this entry; the thread is deleted without being started.
    const auto nowhere = reinterpret_cast<SceKernelThreadEntry>(uintptr_t{0xDEADBEEF});
    show_created("  Invalid entry", sceKernelCreateThread("create", nowhere, 0x20, 0x10000, 0, nullptr));

    // Both are created before either is deleted, so two threads share the name at once; the
    // section line carries the verdict.
    const int32_t first = p.create_thread("create", 0x20, 0x1000, 0, returns);
    const int32_t second = p.create_thread("create", 0x20, 0x1000, 0, returns);
    p.section(std::string("Two with same name: ") + (first > 0 && second > 0 ? "OK" : "Failed"));
    sceKernelDeleteThread(first);
    sceKernelDeleteThread(second);

    // The probes follow after a blank line, as a section would.
    p.append("\n");
    // Holds the threads the probes create, so they are deleted only after all three probes have
    // run.
    std::vector<int32_t> made;
    // Returns 1 for any created thread so the line does not show its id; otherwise it returns the
    // code unchanged. A success also spends kCreateSmallStackCycles of creation time, while a
    // refusal spends nothing.
    auto create_in_probe = [&](const char* name, int32_t priority) {
      const int32_t id = sceKernelCreateThread(name, Program::entry(), priority, 0x1000, 0, nullptr);
      if (id <= 0) {
        return id;
      }
      made.push_back(id);
      p.spend_cycles(kCreateSmallStackCycles);
      return 1;
    };
    thread_probe("NULL name", [&] { return create_in_probe(nullptr, 0x20); });
    thread_probe("Priority 0x70", [&] { return create_in_probe("create", 0x70); });
    thread_probe("Priority 0x08", [&] { return create_in_probe("create", 0x08); });
    for (int32_t id : made) {
      sceKernelDeleteThread(id);
    }

    made.clear();
    int32_t failure = 0;
    // Stops after 1024 threads or at the first id that is not positive. Each thread is given a 1
    // MiB stack.
    while (made.size() < 1024 && failure == 0) {
      const int32_t id = sceKernelCreateThread("create", Program::entry(), 0x20, 0x100000, 0, nullptr);
      if (id > 0) {
        made.push_back(id);
      } else {
        failure = id;
      }
    }
    // Reports how many threads were made before the first failure and its code; the recording's
    // figures are 29 and 80020190.
    p.append(failure < 0 ? strf("Create 1024: Failed at %zu (%08X)\n", made.size(),
                                static_cast<unsigned>(failure))
                         : std::string("Create 1024: OK\n"));
    for (int32_t id : made) {
      sceKernelDeleteThread(id);
    }
  });
  // The recording is held against the model's lines, with the deviations built above standing in
  // for the recorded text they name.
  expect_recording(lines, kCreatingThreads, creating_threads_deviations());
}

// A thread's exit status and status before its first start and while it
// sleeps after it.
TEST(Threads, T5_StatusChange) {
  Program p;
  const auto lines = p.run([&] {
    // Priority 0x1F. The thread sleeps as soon as it runs, so its return of 8 is not reached
    // before main removes it.
    const int32_t never = p.create_thread("neverThread", 0x1F, 0x1000, 0, [](uint32_t, void*) {
      sceKernelSleepThread();
      return 8;
    });
    // Prints the exit status and status as eight lower-case hex digits, read from a fresh record
    // each time.
    auto show = [&](const char* when) {
      SceKernelThreadInfo info;
      refer(never, info);
      p.checkpoint(strf("  * %s exit=%08x, status=%08x", when, static_cast<unsigned>(info.exit_status),
                        static_cast<unsigned>(info.status)));
    };
    p.section("Status change:");
    show("before start");
    // The recording shows status 00000010 before the start and 00000004 after it, while the thread
    // is asleep; the exit field changes as well.
    sceKernelStartThread(never, 0, nullptr);
    show("after start");
    // The thread is never woken, so it is ended and deleted in one call rather than waited for.
    sceKernelTerminateDeleteThread(never);
  });
  expect_recording(lines, R"(
[x] Status change:
[x]   * before start exit=800201a2, status=00000010
[x]   * after start exit=800201a4, status=00000004
)");
}

TEST(Threads, T7_StackSizeRoundingAndFill) {
  Program p;
  const auto lines = p.run([&] {
    p.print("testThreadStackFillsWith_0xFF_AndIsAlignedTo_0x10:\n");
    // Asks for 0x201 bytes of stack, which the recording shows as 0x300 in the record.
    const int32_t thread = p.create_thread("my_thread", 0x18, 0x201, 0, [](uint32_t, void*) {
      sceKernelSleepThread();
      return 0;
    });
    // Started before the record is read, since a model thread gets its stack only when it starts.
    sceKernelStartThread(thread, 0, nullptr);
    SceKernelThreadInfo info;
    refer(thread, info);
    // A started thread has a stack; a record without one would pass the
    // alignment check for nothing.
    EXPECT_NE(info.stack, 0u);
    p.print(strf("StackSize   : %08X\n", static_cast<unsigned>(info.stack_size)));
    // Tests the stack's address, not its size, for a multiple of 0x10.
    p.print(strf("Aligned_0x10: %s\n", info.stack % 0x10 == 0 ? "yes" : "no"));
    // Woken and then waited for, so the thread has ended before the run returns.
    sceKernelWakeupThread(thread);
    sceKernelWaitThreadEnd(thread, nullptr);
  });
  // The two deviations with an empty model list name recorded lines that the model does not print
  // at all.
  expect_recording(lines, R"(
testThreadStackFillsWith_0xFF_AndIsAlignedTo_0x10:
StackSize   : 00000300
FFLen       : 000002FF
Aligned_0x10: yes
StackStart: 0003EF7C
)",
                   {{"FFLen       : 000002FF",
                     {},
                     "The count reads the bytes below the stack's base, which are not the thread's "
                     "stack. In the model they are the host stack the sleeping thread's own frames "
                     "use (or, for a larger size, past the fiber's mapping), which nothing may read "
                     "from another thread, so the model does not count them."},
                    {"StackStart: 0003EF7C",
                     {},
                     "The distance from a variable of main to the new stack spans two host fiber "
                     "stacks, wherever the host mapped them; the console's figure is its own "
                     "placement, which the model does not have."}});
}

}  // namespace
}  // namespace conformance
