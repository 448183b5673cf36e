// Text and plots of a run's pictures, drawn with cairo in the DejaVu Sans font
// (fonts-dejavu-core): the contact sheet's captions and the timeline's plot.
//
// The console's cross build has no drawing library: there draw_labels leaves
// the picture as it is and plot_timeline gives an empty picture, which the
// outputs skip (drawing_available() tells which build this is).
//
// Host-only. The libraries' caches (fontconfig's and cairo's) are released at
// the program's exit, so a leak checker sees only our own memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/harness/run/contact_sheet.h"
#include "sim/harness/run/timeline.h"

namespace sim::run {

struct Label {
  uint32_t x = 0;  // left end of the text
  uint32_t y = 0;  // top of the text
  std::string text;
};

bool drawing_available();

// Writes each label in light grey, size_px high (capital letters' height about
// 0.7 of it), onto the picture.
void draw_labels(Picture& picture, const std::vector<Label>& labels, double size_px);

// The timeline as a plot: the box's centre, its size and the frame rate over
// console time, one panel each, with the marks as vertical lines (commands
// and events named at the top, module changes as short ticks on the time
// axis).
Picture plot_timeline(const Timeline& timeline);

}  // namespace sim::run
