#include "analysis/skin_table.h"

#include <cstring>
#include <limits>

#include "analysis/chroma.h"

namespace {

using namespace chroma;

// A chroma value before truncation, (partial + B term) + 128, rounded as the
// classifier rounds it. It always lies in 16..240, so its byte reaches 85 or
// 135 exactly when the value does, and stays at most 127 or 173 exactly when
// the value stays below 128 or 174: the searches compare the floats and skip
// the conversions.
struct ChromaRow {
  float partial;         // R and G terms, summed as the classifier sums them
  const float* of_blue;  // the B term for each B

  float operator()(int b) const { return (partial + of_blue[b]) + 128.0f; }
};

float partial_sum(int r, float g_term, float from_r) { return static_cast<float>(r) * from_r + g_term; }

// The first B at or above `from` for which `holds` is true, or 256 when none
// is, for a predicate that is false up to some B and true from there on, when
// the answer is known to be at least `from`. The walk starts at `guess` and
// goes down or up from there, so a guess near the answer costs a few steps.
template <class Predicate>
int next_bound(const Predicate& holds, int from, int guess) {
  int b = guess < from ? from : (guess > 256 ? 256 : guess);
  if (b == 256 || holds(b)) {
    while (b > from && holds(b - 1)) --b;
    return b;
  }
  do {
    ++b;
  } while (b < 256 && !holds(b));
  return b;
}

// One bound of the B ranges as R grows for a fixed G: where the last pair's
// search ended and how far it moved, so that the next one starts from there
// and guesses the same step again.
struct WalkingBound {
  int at = 0;
  int step = 0;

  template <class Predicate>
  void advance(const Predicate& holds, int floor) {
    const int from = at > floor ? at : floor;
    const int found = next_bound(holds, from, at + step);
    step = found - at;
    at = found;
  }
};

}  // namespace

void build_skin_table(SkinTable& table) {
  std::memset(table.ranges, 0, sizeof table.ranges);
  // One more B term than there are B values: past the last B, Cb is as
  // high and Cr as low as can be, so every search for a rising Cb or a
  // falling Cr stops at 256 without a bounds check.
  float cb_of_blue[257], cr_of_blue[257];
  for (int b = 0; b < 256; ++b) {
    cb_of_blue[b] = static_cast<float>(b) * kCbFromB;
    cr_of_blue[b] = static_cast<float>(b) * kCrFromB;
  }
  cb_of_blue[256] = std::numeric_limits<float>::infinity();
  cr_of_blue[256] = -std::numeric_limits<float>::infinity();
  // Thresholds in R for the current G, each the first R at which a chroma
  // value at B = 0 or B = 255 reaches a limit. Cr falls as G grows, so the
  // ones on Cr only grow with G; Cb falls too, so too_blue_short only
  // shrinks. Only R in [lowest, min(too_red, too_blue_short)) can have a skin
  // B: below lowest even B = 0 leaves Cr under 135, from too_red on even
  // B = 255 leaves Cr over 173, and from too_blue_short on even B = 255
  // leaves Cb under 85. Below cr_first_moves every B has Cr at most 173, and
  // from cr_end_fixed on every B has Cr at least 135, so there those bounds
  // need no search.
  int lowest = 0, cr_first_moves = 0, cr_end_fixed = 0, too_red = 0, too_blue_short = 256;
  // Cb falls with G as well as with R, so the Cb bounds of the first pair in
  // a run of R are at least those of the previous run's first pair.
  int cb_first_start = 0, cb_end_start = 0;
  for (uint32_t g = 0; g < 256; ++g) {
    const float cb_g = static_cast<float>(g) * kCbFromG;
    const float cr_g = static_cast<float>(g) * kCrFromG;
    const auto cr_at = [&](int r, int b) { return ChromaRow{partial_sum(r, cr_g, kCrFromR), cr_of_blue}(b); };
    const auto cb_at = [&](int r, int b) { return ChromaRow{partial_sum(r, cb_g, kCbFromR), cb_of_blue}(b); };
    while (lowest < 256 && !(cr_at(lowest, 0) >= 135.0f)) ++lowest;
    while (cr_first_moves < 256 && !(cr_at(cr_first_moves, 0) >= 174.0f)) ++cr_first_moves;
    while (cr_end_fixed < 256 && !(cr_at(cr_end_fixed, 255) >= 135.0f)) ++cr_end_fixed;
    while (too_red < 256 && !(cr_at(too_red, 255) >= 174.0f)) ++too_red;
    while (too_blue_short > 0 && cb_at(too_blue_short - 1, 255) < 85.0f) --too_blue_short;
    const int highest = too_red < too_blue_short ? too_red : too_blue_short;

    // Skin from the first B with Cb >= 85 up to the one before the first
    // with Cb >= 128, and from the first B with Cr <= 173 up to the one
    // before the first with Cr <= 134. The Cb bounds move by a third of a
    // step per R and are walked one B at a time. The Cr bounds move by about
    // six; one look at the Cb bound tells whether the Cr bound lies beyond
    // it, and only then is it searched, from where it last was and with the
    // step it last took as the guess.
    int cb_first = cb_first_start, cb_end = cb_end_start;
    WalkingBound cr_first, cr_end;
    // R as a float counts up exactly, which saves a conversion per pair.
    float red = static_cast<float>(lowest);
    for (int r = lowest; r < highest; ++r, red += 1.0f) {
      const ChromaRow cb{red * kCbFromR + cb_g, cb_of_blue};
      while (!(cb(cb_first) >= 85.0f)) ++cb_first;
      if (cb_end < cb_first) cb_end = cb_first;
      while (!(cb(cb_end) >= 128.0f)) ++cb_end;
      if (r == lowest) {
        cb_first_start = cb_first;
        cb_end_start = cb_end;
      }
      const ChromaRow cr{red * kCrFromR + cr_g, cr_of_blue};
      int first = cb_first, end = cb_end;
      if (r >= cr_first_moves && !(cr(first) < 174.0f)) {
        cr_first.advance([&](int b) { return cr(b) < 174.0f; }, first + 1);
        first = cr_first.at;
      }
      if (r < cr_end_fixed && end > first && cr(end - 1) < 135.0f) {
        cr_end.advance([&](int b) { return cr(b) < 135.0f; }, 0);
        end = cr_end.at;
      }
      if (end > first) {
        uint8_t* entry = table.ranges[static_cast<uint32_t>(r) | g << 8];
        entry[0] = static_cast<uint8_t>(first);
        entry[1] = static_cast<uint8_t>(end - first);
      }
    }
  }
}
