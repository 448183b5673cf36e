#include "sim/model/system/applications.h"

#include "sim/model/events.h"

namespace sim {

namespace {

// Modules keep starting to the end of a run: a stand-down must hold then too.
constexpr EventKind kEvents[] = {
    {"start", EventArg::module_name,
     "a module starts (camera_plugin_module, ...), on a thread at PRIORITY (8-119, default the loader's 32)",
     false,
     [](Console& console, const Action& action) {
       console.device<Applications>().start_module(action.module, action.priority);
     },
     nullptr, nullptr, {true, 0, nullptr, false, true}},
};

}  // namespace

std::span<const EventKind> application_events() { return kEvents; }

void Applications::start_module(std::string_view name, int32_t priority) {
  console_.start_module(name, priority);
  if (on_start) on_start(std::string(name), priority);
}

}  // namespace sim
