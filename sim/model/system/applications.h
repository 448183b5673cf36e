// The system's applications that start modules: the camera application, the
// Skype plugin, the opening plugin, and any other module a game or the system
// menu starts. A module starts on a new system thread through the custom
// firmware's start-module hook (Console::start_module).
//
// Events it publishes (applications.cpp): "start:MODULE".
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sim/model/kernel/console.h"

namespace sim {

class Applications : public Device {
 public:
  explicit Applications(Console& console) : console_(console) {}

  void start_module(std::string_view name);

  // Told each time a module is started, as it is asked for.
  std::function<void(const std::string& name)> on_start;

 private:
  Console& console_;
};

}  // namespace sim
