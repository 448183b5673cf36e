// The pictures the system menu and a game show behind the plugin's overlay.
//
// Each is painted once over the whole visible screen, in whatever pixel format
// and buffer width the display has, and again after every change of video mode.
// They are recognisable at a glance and never skin-coloured, so that the
// overlay's camera corner and red cross stand out in snapshots. Host-only.
#pragma once

#include "sim/model/devices/display.h"
#include "sim/model/system/mode.h"

namespace sim {

// The system menu: a dark blue gradient crossed by two pale waves and a row of
// grey icons. A game: a sky, a yellow sun and a green chequered field.
void paint_system_screen(Display& display, Mode mode);

}  // namespace sim
