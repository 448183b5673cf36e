// The events a scenario can make happen on the console: each device and each
// part of the system software publishes its own, by name, in its own file, and
// everything that deals in events (the scenario parser, tizo-sim's --event help,
// the run's apply step, the random scenarios and the tally of injected faults)
// iterates event_kinds(). A new fault is one entry in its device's list.
//
// Texts: NAME for events without an argument ("unplug"), NAME:N for a count
// ("read-fail:3"), NAME:MODULE for a module name ("start:camera_plugin_module"),
// NAME:FORMAT:WIDTH or NAME:none for a display mode ("display:3:512"). A module
// name may carry the priority of the thread that starts it after its last '@'
// ("start:camera_plugin_module@8"); without one the system's loader starts it.
//
// Host-only. Applying an event happens in the console's scheduler context (an
// event at its time): it may change devices and start modules, never block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sim/model/kernel/thread.h"

namespace sim {

class Console;

enum class EventArg : uint8_t { none, count, module_name, display };

struct Action;

// How the random scenarios draw an event of this kind.
struct FuzzDraw {
  bool drawn = false;             // false: never drawn on its own
  uint32_t max_count = 0;         // count events: 1..max_count
  const char* undone_by = nullptr;  // a state it puts the console in, and the event that ends it
  bool flickers = false;          // half its changes come within a teardown's time of the one before
  bool until_end = false;         // keeps coming in the quiet tail at the end of a run
};

struct EventKind {
  const char* name;
  EventArg arg;
  const char* help;  // one short line, for tizo-sim's help
  // An injected fault: the tally counts it. Faults with a counter report how
  // many fired; the others count once per event applied.
  bool fault;
  void (*apply)(Console& console, const Action& action);
  uint64_t (*fired)(Console& console);    // null: counted as applied
  uint64_t (*pending)(Console& console);  // armed and not fired yet; null: none
  FuzzDraw fuzz;
};

// One event as a scenario states it.
struct Action {
  const EventKind* kind = nullptr;
  uint32_t count = 0;         // EventArg::count: how many calls or frames
  std::string module;         // EventArg::module_name
  int32_t priority = kLoaderPriority;  // EventArg::module_name: of the thread that starts it
  bool display_none = false;  // EventArg::display: no frame buffer at all
  int32_t format = 3;         // EventArg::display: the pixel format
  int32_t width = 512;        // EventArg::display: the buffer width in pixels

  bool is(std::string_view name) const;
  // The event as the user writes it, e.g. "read-fail:3".
  std::string text() const;
};

// Every event kind, in the order of the help: the system software's first,
// then each device's.
std::span<const EventKind* const> event_kinds();
// The kind of that name, or null.
const EventKind* find_event_kind(std::string_view name);

// Each part's own list, for event_kinds() to gather.
std::span<const EventKind> usb_storage_events();
std::span<const EventKind> application_events();
std::span<const EventKind> usb_bus_events();
std::span<const EventKind> camera_events();
std::span<const EventKind> decoder_events();
std::span<const EventKind> utility_module_events();
std::span<const EventKind> display_events();

}  // namespace sim
