// A module with a race planted in it, to show what randomized runs reach:
// console code, built with checkpoints as the plugin is.
//
// The owner (priority 20) wakes every kOwnerDelayUs and either frees the
// shared record (poisons its tag, then clears the pointer) or publishes it
// again, and after each change gives the reader a turn through a semaphore.
// The reader (priority 40) takes its turn once the owner sleeps again: it
// works for a while (planted_lead), reads the pointer, works again
// (planted_work), then uses the record through the pointer it read. Both
// works are plain code without a platform call, and a use that finds the
// poison counts in g_stale_uses.
//
// The test charges both works by the call, so it sets where the reader's
// window between its check and its use lies against the owner's sleep: before
// the sleep can end (a race no console reaches, since a sleep never ends
// short), or past its nominal end, where only the owner's sleep running late
// by its jitter, and then waking inside the window, parts check and use.
#include <cstdint>

#include "platform/threadman.h"

struct PlantedRaceModuleInfo {
  uint16_t attribute;
  uint8_t version[2];
  char name[28];
};

extern "C" const PlantedRaceModuleInfo module_info = {0x1000, {1, 1}, "planted_race"};

namespace {

constexpr uint32_t kLive = 0x600DF00D;
constexpr uint32_t kFreed = 0xDEADBEEF;
constexpr uint32_t kOwnerDelayUs = 300;
constexpr uint32_t kWorkRounds = 4000;

struct Record {
  uint32_t tag;
  uint32_t value;
};

Record g_record = {kLive, 7};
int32_t g_turn = -1;

}  // namespace

// Read by the test by name.
Record* g_shared = &g_record;
uint32_t g_uses = 0;        // turns that found the record published
uint32_t g_stale_uses = 0;  // of those, uses that found it freed
uint32_t g_work = 0;        // what the work computed, so that it is done

namespace {

// Plain arithmetic whose result the compiler cannot foresee.
uint32_t scramble(uint32_t seed) {
  uint32_t x = seed | 1;
  for (uint32_t i = 0; i < kWorkRounds; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
  }
  return x;
}

}  // namespace

// The reader's two works, charged by the call by the test; they differ, so
// that the compiler keeps both.
extern "C" uint32_t planted_lead(uint32_t seed) { return scramble(seed ^ 0x9E3779B9u); }
extern "C" uint32_t planted_work(uint32_t seed) { return scramble(seed); }

namespace {

int32_t owner(uint32_t /*args*/, void* /*argp*/) {
  for (;;) {
    sceKernelDelayThread(kOwnerDelayUs);
    if (g_shared != nullptr) {
      g_record.tag = kFreed;
      g_shared = nullptr;
    } else {
      g_record.tag = kLive;
      g_shared = &g_record;
    }
    sceKernelSignalSema(g_turn, 1);
  }
}

int32_t reader(uint32_t /*args*/, void* /*argp*/) {
  while (sceKernelWaitSema(g_turn, 1, nullptr) >= 0) {
    g_work = planted_lead(g_work);
    Record* record = g_shared;
    if (record == nullptr) continue;
    ++g_uses;
    g_work = planted_work(g_work + record->value);
    if (record->tag != kLive) ++g_stale_uses;
  }
  return sceKernelExitDeleteThread(0);
}

}  // namespace

extern "C" int32_t module_start(uint32_t /*args*/, void* /*argp*/) {
  g_turn = sceKernelCreateSema("planted_turn", 0, 0, 1, nullptr);
  sceKernelStartThread(sceKernelCreateThread("planted_owner", &owner, 20, 0x1000, 0, nullptr), 0, nullptr);
  sceKernelStartThread(sceKernelCreateThread("planted_reader", &reader, 40, 0x1000, 0, nullptr), 0, nullptr);
  return 0;
}
