// Where the plugin runs: in the system menu (VshControl loaded) or in a game.
#pragma once

#include <cstdint>

namespace sim {

enum class Mode : uint8_t { vsh, game };

inline const char* mode_name(Mode mode) { return mode == Mode::vsh ? "vsh" : "game"; }

}  // namespace sim
