// The cross build's stand-in for sim/run/drawing.cpp: no drawing library.
#include "sim/harness/run/drawing.h"

namespace sim::run {

bool drawing_available() { return false; }

void draw_labels(Picture& /*picture*/, const std::vector<Label>& /*labels*/, double /*size_px*/) {}

Picture plot_timeline(const Timeline& /*timeline*/) { return {}; }

}  // namespace sim::run
