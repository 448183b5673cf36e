// The forms of the skin classifier inside analysis/, each giving the same
// bytes: computed per pixel (portable), looked up in a SkinTable (portable,
// the console's form), or computed on vectors of pixels (x86 only, chosen by
// what the processor offers). classify_skin and classify_and_project run the
// fastest form the machine has; the tests and the benchmark run each form.
//
// Every form classifies with the same arithmetic (chroma.h). Each entry point
// has the contract of the public function it serves: `classify` that of
// classify_skin (count at most kFramePixels), `classify_project` that of
// classify_and_project. `table` is read only by forms that need one and must
// then be a filled table.
#pragma once

#include <cstdint>

#include "analysis/skin_table.h"

struct SkinForm {
  const char* name;
  bool needs_table;
  void (*classify)(const uint32_t* image, uint8_t* mask, uint32_t count, const SkinTable* table);
  void (*classify_project)(const uint32_t* image, uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist,
                           const SkinTable* table);
};

extern const SkinForm kPerPixelSkinForm;
extern const SkinForm kTableSkinForm;

// The vector forms this processor can run, fastest first; returns how many
// there are (0 on machines without any) and stores up to `capacity` of them.
uint32_t vector_skin_forms(const SkinForm** forms, uint32_t capacity);

// The form of that name this processor can run ("per-pixel", "table", or a
// vector form such as "sse2"), or null.
const SkinForm* skin_form_named(const char* name);

// The form classify_skin (have_table false) or classify_and_project with a
// table (have_table true) runs on this machine.
const SkinForm& fastest_skin_form(bool have_table);
