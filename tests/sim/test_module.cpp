// A tiny plugin for the loader's tests, built as the real plugin is: console
// code in a shared object. module_start keeps its arguments, allocates from the
// plugin heap, creates a semaphore and a worker thread that counts the
// semaphore's wake-ups, and installs a start-module hook that counts starts.
#include <cstdint>
#include <cstring>

#include "platform/systemctrl.h"
#include "platform/threadman.h"
#include "plugin/heap.h"

struct TestModuleInfo {
  uint16_t attribute;
  uint8_t version[2];
  char name[28];
};

extern "C" const TestModuleInfo module_info = {0x1000, {1, 1}, "test_module"};

// Read by the tests through the loader, by name.
int32_t g_sema = -1;
int32_t g_thid = -1;
int32_t g_wakeups = 0;
int32_t g_hook_calls = 0;
uint32_t g_start_args = 0;
uint32_t g_start_word = 0;
int32_t g_constructed = 0;

namespace {

struct Tally {
  explicit Tally(int32_t start) : count(start) { ++g_constructed; }
  ~Tally() { --g_constructed; }
  int32_t count;
};

Tally* g_tally = nullptr;

int32_t worker(uint32_t /*args*/, void* /*argp*/) {
  while (sceKernelWaitSema(g_sema, 1, nullptr) >= 0) {
    ++g_wakeups;
  }
  return sceKernelExitDeleteThread(0);
}

int32_t count_starts(SceModule* /*module*/) {
  ++g_hook_calls;
  return 0;
}

}  // namespace

extern "C" int32_t module_start(uint32_t args, void* argp) {
  g_start_args = args;
  if (argp != nullptr && args >= sizeof g_start_word) {
    std::memcpy(&g_start_word, argp, sizeof g_start_word);
  }
  g_tally = heap_new<Tally>(7);
  g_sema = sceKernelCreateSema("test_sema", 0, 0, 8, nullptr);
  g_thid = sceKernelCreateThread("test_worker", &worker, 20, 0x1000, 0, nullptr);
  sceKernelStartThread(g_thid, 0, nullptr);
  sctrlHENSetStartModuleHandler(&count_starts);
  return 0;
}

extern "C" int32_t module_stop(uint32_t /*args*/, void* /*argp*/) {
  heap_delete(g_tally);
  g_tally = nullptr;
  return 0;
}

extern "C" uint32_t test_heap_bytes_in_use() {
  return heap_bytes_in_use();
}
