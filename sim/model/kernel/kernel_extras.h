// Kernel services of the console that the plugin never calls, declared for
// the tests that hold the simulated console against recordings of the real
// one (tests/conformance). Console code never includes this header: platform/
// declares only what the plugin calls.
//
// They behave as platform/threadman.h describes for their neighbours: signed
// results, negative error codes from platform/errors.h, a switch to a more
// urgent thread that a call readies before the call returns. Callable only
// from a thread of the console, except where a call says otherwise.
#pragma once

#include <cstdint>

extern "C" {

// The state record of a semaphore; size must be set by the caller. Any
// non-zero size is accepted and overwritten with the record's size (56); a
// zero size is left alone and nothing is filled.
struct SceKernelSemaInfo {
  int32_t size;
  char name[32];
  uint32_t attribute;
  int32_t initial_count;
  int32_t current_count;
  int32_t max_count;
  int32_t waiting_threads;
};

// Takes count without blocking: kSemaZero when it cannot, kIllegalCount for a
// count <= 0 (checked before the id).
int32_t sceKernelPollSema(int32_t semid, int32_t count);

// Releases every waiter with kWaitCancel and sets the count (a negative one
// restores the initial count); *waiting (if not null) receives how many
// waited. A count above the maximum: kIllegalCount, nothing changes.
int32_t sceKernelCancelSema(int32_t semid, int32_t count, int32_t* waiting);

int32_t sceKernelReferSemaStatus(int32_t semid, SceKernelSemaInfo* info);

// The caller's id.
int32_t sceKernelGetThreadId(void);

// Ends a ready or waiting thread, leaving it dormant (exit status
// kThreadTerminated); its end-waiters wake with kThreadTerminated.
int32_t sceKernelTerminateThread(int32_t thid);

// Deletes a dormant thread; any other: kNotDormant (id 0, the caller, too).
int32_t sceKernelDeleteThread(int32_t thid);

// Sleeps until woken; a wake-up sent before is consumed at once.
int32_t sceKernelSleepThread(void);
int32_t sceKernelWakeupThread(int32_t thid);

// Ends the calling thread, leaving it dormant with status.
int32_t sceKernelExitThread(int32_t status);

// Waits for a thread's end; returns its exit status (kDormant for a thread
// never started). timeout_us as for sceKernelWaitSema: the time left is
// written back.
int32_t sceKernelWaitThreadEnd(int32_t thid, uint32_t* timeout_us);

// The state record of a thread, laid out as the console's (104 bytes). Its
// addresses are 32-bit, as the console's are: an entry in emulated code is
// its console address; host code and a thread's host stack have none, so
// they are given by the low 32 bits of their host address, which tells one
// from another (and keeps its alignment) but names no console memory.
struct SceKernelThreadInfo {
  int32_t size;
  char name[32];
  uint32_t attribute;   // as the kernel keeps it, with 0x800000FF added
  int32_t status;       // one of kThreadStatus*
  uint32_t entry;
  uint32_t stack;       // lowest address; 0 while the thread has no stack
  int32_t stack_size;   // as rounded at creation
  uint32_t gp_register;
  int32_t initial_priority;
  int32_t current_priority;
  int32_t wait_type;
  int32_t wait_id;
  int32_t wakeup_count;
  int32_t exit_status;
  uint32_t run_clocks_low;  // the console's clock value is two words
  uint32_t run_clocks_high;
  uint32_t interrupt_preempt_count;
  uint32_t thread_preempt_count;
  uint32_t release_count;
};
static_assert(sizeof(SceKernelThreadInfo) == 104, "the console's thread record is 104 bytes");

inline constexpr int32_t kThreadStatusRunning = 1;
inline constexpr int32_t kThreadStatusReady = 2;
inline constexpr int32_t kThreadStatusWaiting = 4;
inline constexpr int32_t kThreadStatusDormant = 16;

// Fills the record of a thread; id 0 is the caller. size must be set by the
// caller, as for sceKernelReferSemaStatus: any non-zero size is accepted and
// overwritten with the record's size; a zero size is left alone and nothing
// is filled. Unknown id: kUnknownThid; a null record: kIllegalAddress.
// The model has no gp register, no wait types, and counts neither run time
// nor preemptions: those fields are 0. A thread gets its stack when it
// starts (its host fiber), so one never started reports none.
int32_t sceKernelReferThreadStatus(int32_t thid, SceKernelThreadInfo* info);

// The console's clocks, all in microseconds of console time, none blocking:
// the system time since the console started, its low 32 bits as the C
// library's clock(), and the real-time clock's tick, whose count starts at
// the year 1 (written to *tick; 0, or kIllegalAddress for a null tick).
int64_t sceKernelGetSystemTimeWide(void);
uint32_t sceKernelLibcClock(void);
int32_t sceRtcGetCurrentTick(uint64_t* tick);

}  // extern "C"
