// The endurance run's second mode: the module's whole life over and over.
//
// One cycle loads the plugin into a simulated system menu, runs it until a
// console time drawn from the seed in its first 10 seconds (before the manager
// wakes, before the hook is installed, while the camera comes up, or while
// frames flow), stops it with module_stop, waits for module_stop to return and
// unloads it. After every unload the console must be as it was before the
// first load: user memory (free bytes and blocks), threads, semaphores, the
// camera and codec modules unloaded as often as loaded, USB deactivated and
// the decoder finished. The first difference ends the run with exit status 1.
//
// Host-only; prints progress every report_every cycles (0: only at the end)
// and, at the end, the user memory free before the first load and after the
// last unload. Returns the exit status.
#pragma once

#include <cstdint>

int run_reload_cycles(uint64_t cycles, uint64_t report_every, uint64_t seed);
