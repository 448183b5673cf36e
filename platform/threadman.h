// ThreadManForUser: threads, semaphores and sleeps.
//
// One CPU, strict priorities: a lower number is more urgent and the most urgent
// ready thread runs until it blocks or a more urgent one becomes ready. Threads
// of equal priority queue first in, first out. A call that readies a more urgent
// thread switches to it before returning to its caller. Ids are signed 32-bit;
// every call returns a negative error code (platform/errors.h) on failure.
// Callable only from a thread of the console.
#pragma once

#include <cstdint>

// The priorities a user thread (a game's, the system software's) may have,
// most urgent first; outside them creation fails with kIllegalPriority. A
// kernel module's threads, such as this plugin's, may go beyond them.
inline constexpr int32_t kUserPriorityMostUrgent = 0x08;
inline constexpr int32_t kUserPriorityLeastUrgent = 0x77;

extern "C" {

// A thread's entry. It receives the argument length and pointer given to
// sceKernelStartThread.
typedef int32_t (*SceKernelThreadEntry)(uint32_t args, void* argp);

// Creates a dormant thread; returns its id. Does not block.
int32_t sceKernelCreateThread(const char* name, SceKernelThreadEntry entry, int32_t priority,
                              int32_t stack_size_bytes, uint32_t attribute, void* options);

// Starts a dormant thread with its arguments. Switches to it at once if it is
// more urgent than the caller. Not dormant: kNotDormant.
int32_t sceKernelStartThread(int32_t thid, uint32_t arg_length, void* arg_pointer);

// Ends and deletes the calling thread. Does not return.
int32_t sceKernelExitDeleteThread(int32_t status);

// Ends another thread wherever it is (running, ready, or blocked in any wait,
// which it leaves without taking anything) and deletes it. Oneself or 0:
// kIllegalThid; unknown id: kUnknownThid.
int32_t sceKernelTerminateDeleteThread(int32_t thid);

// Blocks the caller for at least delay_us microseconds; other threads run
// meanwhile. On the console a delay under 200 us takes 210 us, any other 10 us
// more than asked.
int32_t sceKernelDelayThread(uint32_t delay_us);

// Creates a semaphore with the given count and maximum; returns its id.
int32_t sceKernelCreateSema(const char* name, uint32_t attribute, int32_t initial_count,
                            int32_t max_count, void* options);

// Adds count and wakes waiters whose count can now be taken. A count that
// would pass the maximum: kSemaOverflow, nothing changes. Unknown id:
// kUnknownSemid. Does not block, but may switch to a woken, more urgent thread.
int32_t sceKernelSignalSema(int32_t semid, int32_t count);

// Takes count from the semaphore, blocking until it can; timeout_us null means
// no time-out. A semaphore deleted under a waiter wakes it with kWaitDelete.
int32_t sceKernelWaitSema(int32_t semid, int32_t count, uint32_t* timeout_us);

// Deletes a semaphore; its waiters wake with kWaitDelete.
int32_t sceKernelDeleteSema(int32_t semid);

}  // extern "C"
