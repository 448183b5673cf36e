#include "sim/harness/plugin_costs.h"

namespace sim {

const std::vector<Console::RoutineCost>& plugin_routine_costs() {
  // scripts/count-mips: "per-frame NAME N". A copy routine carries the whole
  // overlay pass of its display format (the centre and the cross, a few
  // hundred instructions, are charged again by the block).
  static const std::vector<Console::RoutineCost> costs = {
      {"smooth_3x3", 3'812'980},          // smooth
      {"classify_and_project", 216'054},  // skin-pass, with the table
      {"block_filter", 269'927},          // block-filter, 4-pixel blocks
      {"find_region", 94'562},            // find-region
      {"bound_region", 278},              // bound-region
      {"make_preview565", 249'770},       // preview
      {"build_skin_table", 2'246'491},    // fill
      {"copy_565", 100'701},              // overlay-format-0
      {"copy_5551", 275'149},             // overlay-format-1
      {"copy_4444", 275'425},             // overlay-format-2
      {"copy_8888", 102'624},             // overlay-format-3
  };
  return costs;
}

}  // namespace sim
