#include "sim/harness/plugin_costs.h"

namespace sim {

const std::vector<Console::RoutineCost>& plugin_routine_costs() {
  // A copy routine carries the overlay pass of its display format without the
  // cross, which is charged by the block.
  static const std::vector<Console::RoutineCost> costs = {
#include "sim/harness/plugin_costs_measured.inc"
  };
  return costs;
}

}  // namespace sim
