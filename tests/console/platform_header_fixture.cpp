// Analysis code that reaches for the platform: it must not compile with the
// include path analysis/ builds with.
#include "analysis/region.h"
#include "platform/threadman.h"
