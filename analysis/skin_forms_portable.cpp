// The portable forms: per pixel, and through the lookup table. Both share
// one fused pass that counts the projections in 32-bit words of four 8-bit
// counters, two rows at a time, which on a 32-bit processor without a vector
// unit costs a fraction of an instruction per pixel.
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

// The skin flags of the four pixels from `pixels` on, one per byte lane,
// after writing their four mask bytes. A word-aligned mask (the tracker's
// is) first takes the flags themselves, one byte store each, and one load
// reads them back as lanes: cheaper than shifting three of them into place.
// Until the word's final store those four bytes hold 0x01 for skin, which a
// reader of an unfinished frame may see; nobody reads the mask before the
// pass has returned.
template <bool kAlignedMask, class SkinOf>
inline uint32_t classify_word(const uint32_t* pixels, uint8_t* mask, SkinOf skin_of) {
  uint32_t flags;
  if (kAlignedMask) {
    mask[0] = static_cast<uint8_t>(skin_of(pixels));
    mask[1] = static_cast<uint8_t>(skin_of(pixels + 1));
    mask[2] = static_cast<uint8_t>(skin_of(pixels + 2));
    mask[3] = static_cast<uint8_t>(skin_of(pixels + 3));
    std::memcpy(&flags, __builtin_assume_aligned(mask, 4), 4);
  } else {
    flags = lane(skin_of(pixels), 0) | lane(skin_of(pixels + 1), 1) | lane(skin_of(pixels + 2), 2) |
            lane(skin_of(pixels + 3), 3);
  }
  // A flag of 1 becomes 0xFF without a carry into the next lane, so this
  // gives 0x00 for skin and 0xFF for everything else in every lane.
  const uint32_t bytes = ~(flags * 0xFFu);
  if (kAlignedMask) {
    std::memcpy(__builtin_assume_aligned(mask, 4), &bytes, 4);
  } else {
    std::memcpy(mask, &bytes, 4);
  }
  return flags;
}

// One row of 160 pixels, not counted (the first and the last row).
template <bool kAlignedMask, class SkinOf>
void classify_row(const uint32_t* pixels, uint8_t* mask, SkinOf skin_of) {
  for (int k = 0; k < kFrameCols / 4; ++k) classify_word<kAlignedMask>(pixels + 4 * k, mask + 4 * k, skin_of);
}

// The skin pixels of one counted row of the mask, from its flags summed per
// lane: columns 0 and 159 were summed with the rest and are taken out again.
inline uint8_t row_count(uint32_t row_words, const uint8_t* mask_row) {
  const uint32_t edges =
      (mask_row[0] == chroma::kSkin ? 1u : 0u) + (mask_row[kFrameCols - 1] == chroma::kSkin ? 1u : 0u);
  return static_cast<uint8_t>(byte_sum(row_words) - edges);
}

// Word i of two counted rows, the one at `pixels` and the one below it: the
// two rows' flags go to the column counters with one load and one store, and
// each row's flags are added to its sum.
template <bool kAlignedMask, class SkinOf>
inline void classify_word_pair(const uint32_t* pixels, uint8_t* mask, uint32_t* cols, int i, uint32_t& upper,
                               uint32_t& lower, SkinOf skin_of) {
  const uint32_t above = classify_word<kAlignedMask>(pixels + 4 * i, mask + 4 * i, skin_of);
  const uint32_t below = classify_word<kAlignedMask>(pixels + kFrameCols + 4 * i, mask + kFrameCols + 4 * i, skin_of);
  cols[i] += above + below;
  upper += above;
  lower += below;
}

// Two counted rows, sixteen columns a step so that the loop's own
// instructions spread over 32 pixels. The step moves every pointer itself,
// which keeps them all in registers.
template <bool kAlignedMask, class SkinOf>
void classify_row_pair(const uint32_t* pixels, uint8_t* mask, uint32_t* cols, uint8_t* row_hist, SkinOf skin_of) {
  uint32_t upper = 0, lower = 0;
  uint8_t* const mask_row = mask;
  for (uint32_t* const cols_end = cols + kFrameCols / 4; cols != cols_end; cols += 4, pixels += 16, mask += 16) {
    classify_word_pair<kAlignedMask>(pixels, mask, cols, 0, upper, lower, skin_of);
    classify_word_pair<kAlignedMask>(pixels, mask, cols, 1, upper, lower, skin_of);
    classify_word_pair<kAlignedMask>(pixels, mask, cols, 2, upper, lower, skin_of);
    classify_word_pair<kAlignedMask>(pixels, mask, cols, 3, upper, lower, skin_of);
  }
  row_hist[0] = row_count(upper, mask_row);
  row_hist[1] = row_count(lower, mask_row + kFrameCols);
}

// Rows 1..118 and columns 1..158 count, as with project_mask(..., 159, 119).
// A column counter reaches at most 118 and a row lane at most 40, so no lane
// ever carries into the next. The counters are the caller's: GCC for MIPS
// keeps a pointer into a function's own stack frame in memory across the
// loop, a load and a store every sixteen columns.
template <bool kAlignedMask, class SkinOf>
[[gnu::noinline]] void classify_project_frame(const uint32_t* image, uint8_t* mask, uint8_t* col_hist,
                                              uint8_t* row_hist, SkinOf skin_of, uint32_t* col_words) {
  for (int i = 0; i < kFrameCols / 4; ++i) col_words[i] = 0;
  classify_row<kAlignedMask>(image, mask, skin_of);
  row_hist[0] = 0;
  for (int r = 1; r < kFrameRows - 1; r += 2) {
    const int at = r * kFrameCols;
    classify_row_pair<kAlignedMask>(image + at, mask + at, col_words, row_hist + r, skin_of);
  }
  const int last = (kFrameRows - 1) * kFrameCols;
  classify_row<kAlignedMask>(image + last, mask + last, skin_of);
  row_hist[kFrameRows - 1] = 0;
  std::memcpy(col_hist, col_words, kFrameCols);
  col_hist[0] = 0;
  col_hist[kFrameCols - 1] = 0;
}

template <class SkinOf>
void classify_project(const uint32_t* image, uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist, SkinOf skin_of) {
  uint32_t col_words[kFrameCols / 4];
  if (reinterpret_cast<uintptr_t>(mask) % 4 == 0) {
    classify_project_frame<true>(image, mask, col_hist, row_hist, skin_of, col_words);
  } else {
    classify_project_frame<false>(image, mask, col_hist, row_hist, skin_of, col_words);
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
