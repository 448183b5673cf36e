// The live view of a tizo-sim built without SDL2 (the console's cross build,
// whose libraries hold no window system): --live is refused with a message.
#include "tools/live_view.h"

namespace tizo::tools {

LiveView::~LiveView() = default;

tizo::Result<void> LiveView::open() {
  return tizo::failure<void>("this tizo-sim was built without SDL2, so it cannot open a window");
}

void LiveView::on_frame(const sim::run::FrameRecord& /*frame*/) {}

void LiveView::on_command(uint64_t /*t_us*/, uint8_t /*command*/) {}

void LiveView::on_tick(uint64_t /*t_us*/) {}

void LiveView::on_end(const sim::run::RunSummary& /*summary*/) {}

}  // namespace tizo::tools
