/*
 * Gathers every part's event list into one table in help order, looks kinds up by name, and turns
 * an Action back into the text a scenario writes. The table holds pointers into each part's own
 * arrays and is built once, on the first call.
 */
#include "sim/model/events.h"

#include <vector>

namespace sim {

std::span<const EventKind* const> event_kinds() {
  // A function-local static, initialised once on first use, which C++ makes thread-safe.
  static const std::vector<const EventKind*> kinds = [] {
    std::vector<const EventKind*> all;
    for (std::span<const EventKind> part : {usb_storage_events(), application_events(), usb_bus_events(),
                                            camera_events(), decoder_events(), utility_module_events(),
                                            display_events()}) {
      for (const EventKind& kind : part) all.push_back(&kind);
    }
    return all;
  }();
  return kinds;
}

const EventKind* find_event_kind(std::string_view name) {
  for (const EventKind* kind : event_kinds()) {
    // Linear search in help order; if two kinds share a name, the first registered wins.
    if (name == kind->name) return kind;
  }
  return nullptr;
}

bool Action::is(std::string_view name) const { return kind != nullptr && name == kind->name; }

std::string Action::text() const {
  if (kind == nullptr) return "?";
  const std::string name = kind->name;
  switch (kind->arg) {
    case EventArg::none:
      return name;
    case EventArg::count:
      return name + ":" + std::to_string(count);
    case EventArg::module_name:
      // A name with an '@' of its own keeps its priority, so that the last
      // '@' always parses back to it.
      if (priority == kLoaderPriority && module.find('@') == std::string::npos) return name + ":" + module;
      return name + ":" + module + "@" + std::to_string(priority);
    case EventArg::display:
      return display_none ? name + ":none" : name + ":" + std::to_string(format) + ":" + std::to_string(width);
  }
  // Reached only when arg holds a value outside the enum, since every listed case returns.
  return name;
}

}  // namespace sim
