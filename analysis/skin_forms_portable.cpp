// The portable forms: per pixel, and through the lookup table. Both share
// one fused pass that writes the mask four bytes at a time and counts the
// projections in 32-bit words of four 8-bit counters, which on a 32-bit
// processor without a vector unit costs a fraction of a counter per pixel.
#include <bit>
#include <cstdint>
#include <cstring>

#include "analysis/chroma.h"
#include "analysis/pixel_stages.h"
#include "analysis/skin_forms.h"

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Lane i of a word holds the byte that lies at offset i in memory.
constexpr uint32_t lane(uint32_t value, int i) { return value << (kLittleEndian ? 8 * i : 8 * (3 - i)); }

inline uint32_t byte_sum(uint32_t word) { return (word * 0x01010101u) >> 24; }

// Each classifier answers 1 for a skin pixel and 0 for any other.
struct PerPixel {
  uint32_t operator()(const uint32_t* pixel) const { return chroma::mask_byte(*pixel) == chroma::kSkin ? 1u : 0u; }
};

// Where in a pixel's four bytes its low half (R | G << 8) and B lie.
constexpr int kRedGreenOffset = kLittleEndian ? 0 : 2;
constexpr int kBlueOffset = kLittleEndian ? 2 : 1;

struct Lookup {
  const SkinTable* table;
  // The table's index and B are loaded straight from the pixel's bytes,
  // which saves the masks and shifts of taking them out of the word. Below
  // the range, B - first wraps to a large number and fails the test.
  uint32_t operator()(const uint32_t* pixel) const {
    const auto* bytes = static_cast<const unsigned char*>(__builtin_assume_aligned(pixel, 4));
    uint16_t red_green;
    std::memcpy(&red_green, bytes + kRedGreenOffset, 2);
    const uint8_t* range = table->ranges[red_green];
    return static_cast<uint32_t>(bytes[kBlueOffset] - range[0]) < range[1] ? 1u : 0u;
  }
};

template <class SkinOf>
void classify_span(const uint32_t* image, uint8_t* mask, uint32_t count, SkinOf skin_of) {
  if (count > kFramePixels) count = kFramePixels;
  for (uint32_t i = 0; i < count; ++i) mask[i] = skin_of(image + i) != 0 ? chroma::kSkin : chroma::kOther;
}

// One row of 160 pixels: writes the mask bytes and returns the row's skin
// flags summed per lane; adds the flags to col_words when kCounted. A mask
// known to be word-aligned (the tracker's is) is written with plain word
// stores.
template <bool kCounted, bool kAlignedMask, class SkinOf>
uint32_t classify_row(const uint32_t* pixels, uint8_t* mask, uint32_t* col_words, SkinOf skin_of) {
  uint32_t row_words = 0;
  for (int k = 0; k < kFrameCols / 4; ++k) {
    const uint32_t* p = pixels + 4 * k;
    const uint32_t flags = lane(skin_of(p), 0) | lane(skin_of(p + 1), 1) | lane(skin_of(p + 2), 2) |
                           lane(skin_of(p + 3), 3);
    // A flag of 1 becomes 0xFF without a carry into the next lane, so this
    // gives 0x00 for skin and 0xFF for everything else in every lane.
    const uint32_t bytes = ~(flags * 0xFFu);
    if (kAlignedMask) {
      std::memcpy(__builtin_assume_aligned(mask + 4 * k, 4), &bytes, 4);
    } else {
      std::memcpy(mask + 4 * k, &bytes, 4);
    }
    if (kCounted) {
      col_words[k] += flags;
      row_words += flags;
    }
  }
  return row_words;
}

// Rows 1..118 and columns 1..158 count, as with project_mask(..., 159, 119).
// A column counter reaches at most 118 and a row lane at most 40, so no lane
// ever carries into the next.
template <bool kAlignedMask, class SkinOf>
void classify_project_frame(const uint32_t* image, uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist,
                            SkinOf skin_of) {
  uint32_t col_words[kFrameCols / 4] = {};
  classify_row<false, kAlignedMask>(image, mask, col_words, skin_of);
  row_hist[0] = 0;
  for (int r = 1; r < kFrameRows - 1; ++r) {
    const int at = r * kFrameCols;
    const uint32_t skin = byte_sum(classify_row<true, kAlignedMask>(image + at, mask + at, col_words, skin_of));
    // Columns 0 and 159 were counted with the rest; take them out again.
    const uint32_t edges = (mask[at] == chroma::kSkin ? 1u : 0u) +
                           (mask[at + kFrameCols - 1] == chroma::kSkin ? 1u : 0u);
    row_hist[r] = static_cast<uint8_t>(skin - edges);
  }
  const int last = (kFrameRows - 1) * kFrameCols;
  classify_row<false, kAlignedMask>(image + last, mask + last, col_words, skin_of);
  row_hist[kFrameRows - 1] = 0;
  std::memcpy(col_hist, col_words, kFrameCols);
  col_hist[0] = 0;
  col_hist[kFrameCols - 1] = 0;
}

template <class SkinOf>
void classify_project(const uint32_t* image, uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist, SkinOf skin_of) {
  if (reinterpret_cast<uintptr_t>(mask) % 4 == 0) {
    classify_project_frame<true>(image, mask, col_hist, row_hist, skin_of);
  } else {
    classify_project_frame<false>(image, mask, col_hist, row_hist, skin_of);
  }
}

void per_pixel_classify(const uint32_t* image, uint8_t* mask, uint32_t count, const SkinTable*) {
  classify_span(image, mask, count, PerPixel{});
}

void per_pixel_classify_project(const uint32_t* image, uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist,
                                const SkinTable*) {
  classify_project(image, mask, col_hist, row_hist, PerPixel{});
}

void table_classify(const uint32_t* image, uint8_t* mask, uint32_t count, const SkinTable* table) {
  classify_span(image, mask, count, Lookup{table});
}

void table_classify_project(const uint32_t* image, uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist,
                            const SkinTable* table) {
  classify_project(image, mask, col_hist, row_hist, Lookup{table});
}

}  // namespace

const SkinForm kPerPixelSkinForm = {"per-pixel", false, per_pixel_classify, per_pixel_classify_project};
const SkinForm kTableSkinForm = {"table", true, table_classify, table_classify_project};

const SkinForm* skin_form_named(const char* name) {
  if (std::strcmp(name, kPerPixelSkinForm.name) == 0) return &kPerPixelSkinForm;
  if (std::strcmp(name, kTableSkinForm.name) == 0) return &kTableSkinForm;
  const SkinForm* vector_forms[8];
  const uint32_t n = vector_skin_forms(vector_forms, 8);
  for (uint32_t i = 0; i < n && i < 8; ++i) {
    if (std::strcmp(name, vector_forms[i]->name) == 0) return vector_forms[i];
  }
  return nullptr;
}

const SkinForm& fastest_skin_form(bool have_table) {
  const SkinForm* vector_form = nullptr;
  if (vector_skin_forms(&vector_form, 1) > 0) return *vector_form;
  return have_table ? kTableSkinForm : kPerPixelSkinForm;
}
