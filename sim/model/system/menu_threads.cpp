/*
 * Starts the system menu's two busy threads: an interface thread paced by vertical blanks and a
 * background thread woken once a second.
 */
#include "sim/model/system/menu_threads.h"

namespace sim {

namespace {

constexpr int32_t kUiPriority = 32;
constexpr uint32_t kUiPercent = 4;
constexpr int32_t kBackgroundPriority = 48;
constexpr uint32_t kBackgroundPercent = 1;
constexpr uint64_t kBackgroundPeriodUs = 1'000'000;

}  // namespace

void MenuThreads::start() {
  threads_.start({"vsh_ui", kUiPriority, kUiPercent, 0});
  threads_.start({"vsh_bg", kBackgroundPriority, kBackgroundPercent, kBackgroundPeriodUs});
}

}  // namespace sim
