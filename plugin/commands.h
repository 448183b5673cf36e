// The commands of the plugin's manager: one byte each, posted into one slot
// (cs_mgr_post) and carried out by the manager thread. Their values are part
// of the plugin's state that a debugger or the simulated console's harness
// reads from outside, so every reader takes them, and their names, from here.
#pragma once

#include <cstdint>

enum : uint8_t {
  CMD_NONE = 0,
  CMD_START = 1,
  CMD_STOP = 2,
  CMD_QUIT_KEEP = 3,
  CMD_QUIT = 4,
  CMD_START_DETACH = 5,
};

// The last command value the manager carries out.
inline constexpr uint8_t kLastCommand = CMD_START_DETACH;

// "CMD_START" for CMD_START and so on; "CMD_NONE" for CMD_NONE and for any
// value that is not a command.
constexpr const char* command_name(uint8_t command) {
  constexpr const char* kNames[] = {"CMD_NONE",      "CMD_START", "CMD_STOP",
                                    "CMD_QUIT_KEEP", "CMD_QUIT",  "CMD_START_DETACH"};
  return command <= kLastCommand ? kNames[command] : kNames[CMD_NONE];
}
