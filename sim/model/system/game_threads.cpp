/*
 * Starts a game's three threads on one BusyThreads: the main thread at the scenario's load and
 * priority, plus the fixed audio and streaming threads.
 */
#include "sim/model/system/game_threads.h"

namespace sim {

namespace {

constexpr int32_t kAudioPriority = 18;
constexpr uint32_t kAudioPercent = 2;
// 256 samples at 44.1 kHz.
constexpr uint64_t kAudioPeriodUs = 5805;
constexpr int32_t kIoPriority = 48;
constexpr uint32_t kIoPercent = 1;
constexpr uint64_t kIoPeriodUs = 1'000'000;

}  // namespace

void GameThreads::start(const GameLoad& load) {
  // A period of 0 makes the main thread wait for each vertical blank instead of sleeping.
  threads_.start({"game_main", load.priority, load.percent, 0});
  threads_.start({"game_audio", kAudioPriority, kAudioPercent, kAudioPeriodUs});
  threads_.start({"game_io", kIoPriority, kIoPercent, kIoPeriodUs});
}

}  // namespace sim
