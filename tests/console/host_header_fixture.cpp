// Console code that reaches for the simulator: it must not compile with the
// include path the console folders build with.
#include "tracker/skin_tracker.h"
#include "sim/model/kernel/console.h"
