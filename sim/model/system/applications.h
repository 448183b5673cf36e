// The system's applications that start modules: the camera application, the
// Skype plugin, the opening plugin, and any other module a game or the system
// menu starts. A module starts on a new thread through the custom firmware's
// start-module hook (Console::start_module): the system's loader, or a game's
// own thread at the game's priority, which may be more urgent than any of the
// plugin's threads.
//
// Events it publishes (applications.cpp): "start:MODULE" and
// "start:MODULE@PRIORITY".
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sim/model/kernel/console.h"

namespace sim {

class Applications : public Device {
 public:
  explicit Applications(Console& console) : console_(console) {}

  // priority: of the starting thread, the console's user range 8..119.
  void start_module(std::string_view name, int32_t priority = kLoaderPriority);

  // Told each time a module is started, as it is asked for.
  std::function<void(const std::string& name, int32_t priority)> on_start;

 private:
  Console& console_;
};

}  // namespace sim
