/*
 * Sends the fused skin pass to whichever form fastest_skin_form picks, given whether a table was
 * passed.
 */
#include "analysis/skin_pass.h"

#include "analysis/skin_forms.h"

void classify_and_project(const uint32_t* image, uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist,
                          const SkinTable* table) {
  fastest_skin_form(table != nullptr).classify_project(image, mask, col_hist, row_hist, table);
}

// Asks as if a table existed, so the answer says whether the preferred form would read one.
bool skin_table_used() { return fastest_skin_form(true).needs_table; }
