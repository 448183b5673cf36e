// The console's processor has no vector unit the skin forms could use, so
// only the portable forms run there: the table form, after the table's fill.
// The console's own build takes this file, and so does the plugin module the
// simulated console loads, which thereby runs the console's code path
// whatever the host offers; host programs on x86-64 take skin_forms_x86.cpp.
#include "analysis/skin_forms.h"

uint32_t vector_skin_forms(const SkinForm**, uint32_t) { return 0; }
