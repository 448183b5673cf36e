#include "analysis/skin_table.h"

#include "analysis/chroma.h"

namespace {

// One chroma row for a fixed R and G, as a function of B. The partial sum of
// the R and G terms is rounded exactly as the full sum rounds it, so each
// value equals the classifier's byte.
struct ChromaOfB {
  float partial;
  float from_b;

  ChromaOfB(uint32_t r, uint32_t g, float from_r, float from_g, float from_b_)
      : partial(static_cast<float>(r) * from_r + static_cast<float>(g) * from_g), from_b(from_b_) {}

  uint8_t operator()(int b) const {
    const float value = (partial + static_cast<float>(b) * from_b) + 128.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(value) & 0xFF);
  }

  // Where the straight line through the rounded values reaches `target`; a
  // starting point for the searches, not a result.
  int guess_reaching(int target) const {
    const float b = (static_cast<float>(target) - 128.0f - partial) / from_b;
    if (!(b > 0.0f)) return 0;
    return b < 255.0f ? static_cast<int>(b) : 255;
  }
};

// The first B in 0..255 for which `holds` is true, or 256 when none is, for a
// predicate that is false up to some B and true from there on. Walking from a
// guess near the answer takes a few steps instead of a search over all B.
template <class Predicate>
int first_holding(const Predicate& holds, int guess) {
  int b = guess;
  if (holds(b)) {
    while (b > 0 && holds(b - 1)) --b;
    return b;
  }
  while (b < 255) {
    ++b;
    if (holds(b)) return b;
  }
  return 256;
}

}  // namespace

void build_skin_table(SkinTable& table) {
  using namespace chroma;
  for (uint32_t g = 0; g < 256; ++g) {
    for (uint32_t r = 0; r < 256; ++r) {
      const ChromaOfB cb(r, g, kCbFromR, kCbFromG, kCbFromB);
      const ChromaOfB cr(r, g, kCrFromR, kCrFromG, kCrFromB);
      // Cb rises with B: skin from the first B with Cb >= 85 up to the one
      // before the first with Cb >= 128. Cr falls with B: skin from the first
      // B with Cr <= 173 up to the one before the first with Cr <= 134.
      const int cb_first = first_holding([&](int b) { return cb(b) >= kCbLowest; }, cb.guess_reaching(kCbLowest));
      const int cb_end =
          first_holding([&](int b) { return cb(b) > kCbHighest; }, cb.guess_reaching(kCbHighest + 1));
      const int cr_first =
          first_holding([&](int b) { return cr(b) <= kCrHighest; }, cr.guess_reaching(kCrHighest + 1));
      const int cr_end = first_holding([&](int b) { return cr(b) < kCrLowest; }, cr.guess_reaching(kCrLowest));
      const int first = cb_first > cr_first ? cb_first : cr_first;
      const int end = cb_end < cr_end ? cb_end : cr_end;
      uint8_t* entry = table.ranges[r | g << 8];
      entry[0] = static_cast<uint8_t>(end > first ? first : 0);
      entry[1] = static_cast<uint8_t>(end > first ? end - first : 0);
    }
  }
}
