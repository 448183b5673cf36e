// The live view of a tizo-sim built without a window library: cross builds for
// the console's instruction set run under an emulator with no display, so
// there is no SDL2 to link. open() says so, and --live fails before the run.
#include "tools/live_view.h"

namespace tizo::tools {

LiveView::~LiveView() = default;

std::string LiveView::open() {
  return "this tizo-sim was built without a window (no SDL2 in cross builds)";
}

void LiveView::on_tick(uint64_t /*t_us*/) {}

void LiveView::on_end(const sim::run::RunSummary& /*summary*/) {}

}  // namespace tizo::tools
