// The vector forms for x86-64 hosts: SSE2, which every such processor has,
// AVX2 and AVX-512 (F, BW, VL), each used when the processor offers it. Each lane
// runs the classifier's own single-precision arithmetic, so the vectors give
// the per-pixel bytes exactly; the build keeps contraction off, so no lane
// fuses a multiply with an add. The AVX2 and AVX-512 functions are compiled
// for their instruction sets through target attributes, which leave the
// contraction setting as it is, and name no FMA among their targets.
//
// Some steps differ from the per-pixel text and are exact by construction:
// - A chroma byte lies in lo..hi exactly when the value before truncation
//   lies in [lo, hi + 1) (it is always in 16..240). Adding 128 rounds
//   monotonically, so that holds exactly when the sum before the final + 128
//   lies in [sum_reaching(lo), sum_reaching(hi + 1)), with the thresholds
//   below found once at compile time. That drops two additions per pixel.
// - AVX2 tests those ranges on the sums' bit patterns (PatternRun below): one
//   integer addition and one comparison per range instead of two float
//   comparisons and a logical and.
// - The projections count straight from the vectors of skin flags, with
//   rows 0 and 119 and columns 0 and 159 left out as project_mask does.
#include "analysis/skin_forms.h"

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <utility>

#include "analysis/chroma.h"
#include "analysis/pixel_stages.h"

namespace {

// A monotone integer image of a float, so that a search over floats can be a
// search over integers: 0 for both zeros, the bit pattern for positive
// values, minus the magnitude's pattern for negative ones.
constexpr int64_t float_key(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  return (bits & 0x80000000u) != 0 ? -static_cast<int64_t>(bits & 0x7FFFFFFFu) : static_cast<int64_t>(bits);
}

constexpr float key_float(int64_t key) {
  return key >= 0 ? std::bit_cast<float>(static_cast<uint32_t>(key))
                  : std::bit_cast<float>(0x80000000u | static_cast<uint32_t>(-key));
}

// The smallest float sum s with s + 128 (rounded to single precision) at
// least target.
constexpr float sum_reaching(float target) {
  int64_t low = float_key(target - 256.0f), high = float_key(target);
  while (low < high) {
    const int64_t mid = low + (high - low) / 2;
    if (key_float(mid) + 128.0f >= target) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return key_float(low);
}

constexpr float kCbSumLowest = sum_reaching(chroma::kCbLowest);
constexpr float kCbSumEnd = sum_reaching(chroma::kCbHighest + 1);
constexpr float kCrSumLowest = sum_reaching(chroma::kCrLowest);
constexpr float kCrSumEnd = sum_reaching(chroma::kCrHighest + 1);

constexpr bool is_lowest_reaching(float sum, float target) {
  return sum + 128.0f >= target && key_float(float_key(sum) - 1) + 128.0f < target;
}
static_assert(is_lowest_reaching(kCbSumLowest, 85.0f) && is_lowest_reaching(kCbSumEnd, 128.0f) &&
              is_lowest_reaching(kCrSumLowest, 135.0f) && is_lowest_reaching(kCrSumEnd, 174.0f));

void classify_tail(const uint32_t* image, uint8_t* mask, uint32_t from, uint32_t count) {
  for (uint32_t i = from; i < count; ++i) mask[i] = chroma::mask_byte(image[i]);
}

// ----------------------------------------------------------------- SSE2

// All ones in the 32-bit lanes of the four pixels that are skin.
inline __m128i sse2_skin_lanes(__m128i pixels) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(pixels, byte));
  const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, 8), byte));
  const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, 16), byte));
  const __m128 cb = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, _mm_set1_ps(chroma::kCbFromR)),
                                          _mm_mul_ps(g, _mm_set1_ps(chroma::kCbFromG))),
                               _mm_mul_ps(b, _mm_set1_ps(chroma::kCbFromB)));
  const __m128 cr = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, _mm_set1_ps(chroma::kCrFromR)),
                                          _mm_mul_ps(g, _mm_set1_ps(chroma::kCrFromG))),
                               _mm_mul_ps(b, _mm_set1_ps(chroma::kCrFromB)));
  const __m128 cb_in =
      _mm_and_ps(_mm_cmpge_ps(cb, _mm_set1_ps(kCbSumLowest)), _mm_cmplt_ps(cb, _mm_set1_ps(kCbSumEnd)));
  const __m128 cr_in =
      _mm_and_ps(_mm_cmpge_ps(cr, _mm_set1_ps(kCrSumLowest)), _mm_cmplt_ps(cr, _mm_set1_ps(kCrSumEnd)));
  return _mm_castps_si128(_mm_and_ps(cb_in, cr_in));
}

inline __m128i sse2_load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// 0xFF in the bytes of the sixteen pixels from p on that are skin. Packing
// with signed saturation keeps all ones and zeros as they are.
inline __m128i sse2_skin_bytes(const uint32_t* p) {
  const __m128i low = _mm_packs_epi32(sse2_skin_lanes(sse2_load(p)), sse2_skin_lanes(sse2_load(p + 4)));
  const __m128i high = _mm_packs_epi32(sse2_skin_lanes(sse2_load(p + 8)), sse2_skin_lanes(sse2_load(p + 12)));
  return _mm_packs_epi16(low, high);
}

inline void sse2_store_mask(uint8_t* mask, __m128i skin) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(mask), _mm_xor_si128(skin, _mm_set1_epi8(-1)));
}

void sse2_classify(const uint32_t* image, uint8_t* mask, uint32_t count, const SkinTable*) {
  if (count > kFramePixels) count = kFramePixels;
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) sse2_store_mask(mask + i, sse2_skin_bytes(image + i));
  classify_tail(image, mask, i, count);
}

// One row: writes its mask and, when kCounted, adds its skin flags to the
// column counters and returns its skin count over columns 1..158.
template <bool kCounted>
inline uint32_t sse2_row(const uint32_t* pixels, uint8_t* mask, __m128i (&cols)[kFrameCols / 16]) {
  __m128i distance = _mm_setzero_si128();
  for (int k = 0; k < kFrameCols / 16; ++k) {
    const __m128i skin = sse2_skin_bytes(pixels + 16 * k);
    sse2_store_mask(mask + 16 * k, skin);
    if (kCounted) {
      // A skin byte is -1, so subtracting it counts one; its distance from
      // zero is 255.
      cols[k] = _mm_sub_epi8(cols[k], skin);
      distance = _mm_add_epi64(distance, _mm_sad_epu8(skin, _mm_setzero_si128()));
    }
  }
  if (!kCounted) return 0;
  const auto sum = static_cast<uint32_t>(_mm_cvtsi128_si32(distance) + _mm_cvtsi128_si32(_mm_srli_si128(distance, 8)));
  return sum / 255 - (mask[0] == chroma::kSkin ? 1u : 0u) - (mask[kFrameCols - 1] == chroma::kSkin ? 1u : 0u);
}

void sse2_classify_project(const uint32_t* image, uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist,
                           const SkinTable*) {
  __m128i cols[kFrameCols / 16];
  for (__m128i& c : cols) c = _mm_setzero_si128();
  sse2_row<false>(image, mask, cols);
  for (int r = 1; r < kFrameRows - 1; ++r) {
    row_hist[r] = static_cast<uint8_t>(sse2_row<true>(image + r * kFrameCols, mask + r * kFrameCols, cols));
  }
  sse2_row<false>(image + (kFrameRows - 1) * kFrameCols, mask + (kFrameRows - 1) * kFrameCols, cols);
  for (int k = 0; k < kFrameCols / 16; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(col_hist + 16 * k), cols[k]);
  col_hist[0] = col_hist[kFrameCols - 1] = 0;
  row_hist[0] = row_hist[kFrameRows - 1] = 0;
}

// ----------------------------------------------------------------- AVX2

// The floats in [lowest, end) of a range that holds no zero are one run of
// consecutive bit patterns, first .. first + count - 1: positive floats order
// as their patterns do, negative ones as their magnitudes (the patterns with
// the sign bit). A float is in the range exactly when its pattern minus first,
// taken unsigned, is below count.
struct PatternRun {
  uint32_t first;
  uint32_t count;
};

constexpr PatternRun pattern_run(float lowest, float end) {
  const uint32_t low = std::bit_cast<uint32_t>(lowest), high = std::bit_cast<uint32_t>(end);
  if (lowest > 0.0f) return {low, high - low};
  // Negative: the magnitudes in (|end|, |lowest|]; end may be either zero.
  const uint32_t low_magnitude = low & 0x7FFFFFFFu, end_magnitude = high & 0x7FFFFFFFu;
  return {0x80000000u | (end_magnitude + 1), low_magnitude - end_magnitude};
}

// The run's edges, and the patterns just outside them, classify as the float
// comparisons do; with no zero inside the range that proves the whole run.
constexpr bool run_matches(float lowest, float end, PatternRun run) {
  const bool no_zero_inside = (lowest > 0.0f && end > lowest) || (end <= 0.0f && lowest < end);
  auto in_range = [&](uint32_t bits) {
    const float x = std::bit_cast<float>(bits);
    return x >= lowest && x < end;
  };
  return no_zero_inside && run.count > 0 && run.count < 0x80000000u && !in_range(run.first - 1) &&
         in_range(run.first) && in_range(run.first + run.count - 1) && !in_range(run.first + run.count);
}

constexpr PatternRun kCbRun = pattern_run(kCbSumLowest, kCbSumEnd);
constexpr PatternRun kCrRun = pattern_run(kCrSumLowest, kCrSumEnd);
static_assert(run_matches(kCbSumLowest, kCbSumEnd, kCbRun) && run_matches(kCrSumLowest, kCrSumEnd, kCrRun));

// AVX2 compares signed integers only: moving both sides by 2^31 turns the
// unsigned test "pattern - first < count" into "limit > pattern + bias". (In
// this direction GCC keeps it one comparison; the opposite one it rewrites
// as a minimum and an equality.)
struct InsideTest {
  int32_t bias;
  int32_t limit;
};

constexpr InsideTest inside_test(PatternRun run) {
  return {static_cast<int32_t>(0x80000000u - run.first), static_cast<int32_t>(0x80000000u + run.count)};
}

constexpr InsideTest kCbInside = inside_test(kCbRun);
constexpr InsideTest kCrInside = inside_test(kCrRun);

#define TIZO_AVX2 __attribute__((target("avx2")))

// All ones in the 32-bit lanes of the eight pixels that are skin. The
// byte shuffle moves R, G or B of each pixel into the low byte of its lane and
// clears the rest.
TIZO_AVX2 inline __m256i avx2_skin_lanes(__m256i pixels) {
  const __m256i pick_red = _mm256_set1_epi32(static_cast<int>(0x80808000u));
  const __m256i pick_green = _mm256_set1_epi32(static_cast<int>(0x80808001u));
  const __m256i pick_blue = _mm256_set1_epi32(static_cast<int>(0x80808002u));
  const __m256i lane_offsets = _mm256_setr_epi32(0, 4, 8, 12, 0, 4, 8, 12);
  const __m256 r = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixels, _mm256_add_epi32(pick_red, lane_offsets)));
  const __m256 g = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixels, _mm256_add_epi32(pick_green, lane_offsets)));
  const __m256 b = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixels, _mm256_add_epi32(pick_blue, lane_offsets)));
  const __m256 cb = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, _mm256_set1_ps(chroma::kCbFromR)),
                                                _mm256_mul_ps(g, _mm256_set1_ps(chroma::kCbFromG))),
                                  _mm256_mul_ps(b, _mm256_set1_ps(chroma::kCbFromB)));
  const __m256 cr = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, _mm256_set1_ps(chroma::kCrFromR)),
                                                _mm256_mul_ps(g, _mm256_set1_ps(chroma::kCrFromG))),
                                  _mm256_mul_ps(b, _mm256_set1_ps(chroma::kCrFromB)));
  const __m256i cb_in = _mm256_cmpgt_epi32(
      _mm256_set1_epi32(kCbInside.limit), _mm256_add_epi32(_mm256_castps_si256(cb), _mm256_set1_epi32(kCbInside.bias)));
  const __m256i cr_in = _mm256_cmpgt_epi32(
      _mm256_set1_epi32(kCrInside.limit), _mm256_add_epi32(_mm256_castps_si256(cr), _mm256_set1_epi32(kCrInside.bias)));
  return _mm256_and_si256(cb_in, cr_in);
}

TIZO_AVX2 inline __m256i avx2_load(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 0xFF in the bytes of the 32 pixels from p on that are skin. Packing with
// signed saturation keeps all ones and zeros as they are; it works within
// 128-bit halves, so the bytes come out in 4-byte blocks 0, 2, 4, 6, 1, 3, 5,
// 7, which the permutation puts back in order.
TIZO_AVX2 inline __m256i avx2_skin_bytes(const uint32_t* p) {
  const __m256i low = _mm256_packs_epi32(avx2_skin_lanes(avx2_load(p)), avx2_skin_lanes(avx2_load(p + 8)));
  const __m256i high = _mm256_packs_epi32(avx2_skin_lanes(avx2_load(p + 16)), avx2_skin_lanes(avx2_load(p + 24)));
  return _mm256_permutevar8x32_epi32(_mm256_packs_epi16(low, high), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

TIZO_AVX2 inline void avx2_store_mask(uint8_t* mask, __m256i skin) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(mask), _mm256_xor_si256(skin, _mm256_set1_epi8(-1)));
}

TIZO_AVX2 void avx2_classify(const uint32_t* image, uint8_t* mask, uint32_t count, const SkinTable*) {
  if (count > kFramePixels) count = kFramePixels;
  uint32_t i = 0;
  for (; i + 32 <= count; i += 32) avx2_store_mask(mask + i, avx2_skin_bytes(image + i));
  classify_tail(image, mask, i, count);
}

// One group of 32 pixels of a row: writes their mask bytes and, when
// kCounted, counts the skin pixels into their column counters and into the
// row's. A skin byte is -1, so subtracting it counts one.
template <bool kCounted, int kGroup>
TIZO_AVX2 inline void avx2_group(const uint32_t* pixels, uint8_t* mask, __m256i& cols, __m256i& row) {
  const __m256i skin = avx2_skin_bytes(pixels + 32 * kGroup);
  avx2_store_mask(mask + 32 * kGroup, skin);
  if (kCounted) {
    cols = _mm256_sub_epi8(cols, skin);
    row = _mm256_sub_epi8(row, skin);
  }
}

// A row, its groups spelt out at compile time so that the column counters
// stay in registers from row to row. Returns the row's skin count over
// columns 1..158 when kCounted.
template <bool kCounted, int... kGroups>
TIZO_AVX2 inline uint32_t avx2_row(const uint32_t* pixels, uint8_t* mask, __m256i (&cols)[kFrameCols / 32],
                                   std::integer_sequence<int, kGroups...>) {
  __m256i row = _mm256_setzero_si256();
  (avx2_group<kCounted, kGroups>(pixels, mask, cols[kGroups], row), ...);
  if (!kCounted) return 0;
  // Each byte of row holds at most 5; the sums of absolute differences add
  // them up in four 64-bit parts.
  const __m256i parts = _mm256_sad_epu8(row, _mm256_setzero_si256());
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(parts), _mm256_extracti128_si256(parts, 1));
  const auto skin = static_cast<uint32_t>(_mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
  return skin - (mask[0] == chroma::kSkin ? 1u : 0u) - (mask[kFrameCols - 1] == chroma::kSkin ? 1u : 0u);
}

constexpr auto kAvx2GroupsOfRow = std::make_integer_sequence<int, kFrameCols / 32>{};
static_assert(kFrameCols % 32 == 0);

TIZO_AVX2 void avx2_classify_project(const uint32_t* image, uint8_t* mask, uint8_t* col_hist, uint8_t* row_hist,
                                     const SkinTable*) {
  __m256i cols[kFrameCols / 32];
  for (__m256i& c : cols) c = _mm256_setzero_si256();
  avx2_row<false>(image, mask, cols, kAvx2GroupsOfRow);
  for (int r = 1; r < kFrameRows - 1; ++r) {
    row_hist[r] =
        static_cast<uint8_t>(avx2_row<true>(image + r * kFrameCols, mask + r * kFrameCols, cols, kAvx2GroupsOfRow));
  }
  avx2_row<false>(image + (kFrameRows - 1) * kFrameCols, mask + (kFrameRows - 1) * kFrameCols, cols, kAvx2GroupsOfRow);
  for (int k = 0; k < kFrameCols / 32; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(col_hist + 32 * k), cols[k]);
  col_hist[0] = col_hist[kFrameCols - 1] = 0;
  row_hist[0] = row_hist[kFrameRows - 1] = 0;
}

#undef TIZO_AVX2

// -------------------------------------------------------------- AVX-512

#define TIZO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,popcnt")))

// The zero-masking conversion: GCC 12's plain one starts from an undefined
// vector that its own warnings then call uninitialised.
TIZO_AVX512 inline __m512 avx512_to_float(__m512i lanes) {
  return _mm512_maskz_cvtepi32_ps(static_cast<__mmask16>(0xFFFF), lanes);
}

// Bit i set when pixel i of the sixteen from p on is skin. The byte shuffle
// moves R, G or B of each pixel into the low byte of its lane and clears the
// rest.
TIZO_AVX512 inline __mmask16 avx512_skin_bits(const uint32_t* p) {
  const __m512i pixels = _mm512_loadu_si512(p);
  const __m512i pick_red = _mm512_set4_epi32(static_cast<int>(0x8080800Cu), static_cast<int>(0x80808008u),
                                             static_cast<int>(0x80808004u), static_cast<int>(0x80808000u));
  const __m512 r = avx512_to_float(_mm512_shuffle_epi8(pixels, pick_red));
  const __m512 g = avx512_to_float(_mm512_shuffle_epi8(pixels, _mm512_add_epi32(pick_red, _mm512_set1_epi32(1))));
  const __m512 b = avx512_to_float(_mm512_shuffle_epi8(pixels, _mm512_add_epi32(pick_red, _mm512_set1_epi32(2))));
  const __m512 cb = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(r, _mm512_set1_ps(chroma::kCbFromR)),
                                                _mm512_mul_ps(g, _mm512_set1_ps(chroma::kCbFromG))),
                                  _mm512_mul_ps(b, _mm512_set1_ps(chroma::kCbFromB)));
  const __m512 cr = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(r, _mm512_set1_ps(chroma::kCrFromR)),
                                                _mm512_mul_ps(g, _mm512_set1_ps(chroma::kCrFromG))),
                                  _mm512_mul_ps(b, _mm512_set1_ps(chroma::kCrFromB)));
  __mmask16 skin = _mm512_cmp_ps_mask(cb, _mm512_set1_ps(kCbSumLowest), _CMP_GE_OQ);
  skin = _mm512_mask_cmp_ps_mask(skin, cb, _mm512_set1_ps(kCbSumEnd), _CMP_LT_OQ);
  skin = _mm512_mask_cmp_ps_mask(skin, cr, _mm512_set1_ps(kCrSumLowest), _CMP_GE_OQ);
  return _mm512_mask_cmp_ps_mask(skin, cr, _mm512_set1_ps(kCrSumEnd), _CMP_LT_OQ);
}

TIZO_AVX512 inline void avx512_store_mask(uint8_t* mask, __mmask16 skin) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(mask), _mm_movm_epi8(static_cast<__mmask16>(~skin)));
}

TIZO_AVX512 void avx512_classify(const uint32_t* image, uint8_t* mask, uint32_t count, const SkinTable*) {
  if (count > kFramePixels) count = kFramePixels;
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) avx512_store_mask(mask + i, avx512_skin_bits(image + i));
  classify_tail(image, mask, i, count);
}

// One group of sixteen pixels of a row: writes their mask bytes and, when
// kCounted, counts them into their column counters and returns how many of
// them count toward the row (columns 0 and 159 are the first bit of the first
// group and the last bit of the last).
template <bool kCounted, int kGroup>
TIZO_AVX512 inline uint32_t avx512_group(const uint32_t* pixels, uint8_t* mask, __m128i& cols) {
  const __mmask16 skin = avx512_skin_bits(pixels + 16 * kGroup);
  avx512_store_mask(mask + 16 * kGroup, skin);
  if (!kCounted) return 0;
  cols = _mm_mask_add_epi8(cols, skin, cols, _mm_set1_epi8(1));
  constexpr uint32_t kCountedBits = kGroup == 0 ? 0xFFFEu : kGroup == kFrameCols / 16 - 1 ? 0x7FFFu : 0xFFFFu;
  return static_cast<uint32_t>(__builtin_popcount(skin & kCountedBits));
}

// A row, its groups spelt out at compile time so that the column counters
// stay in registers from row to row.
template <bool kCounted, int... kGroups>
TIZO_AVX512 inline uint32_t avx512_row(const uint32_t* pixels, uint8_t* mask, __m128i (&cols)[kFrameCols / 16],
                                       std::integer_sequence<int, kGroups...>) {
  return (avx512_group<kCounted, kGroups>(pixels, mask, cols[kGroups]) + ...);
}

constexpr auto kGroupsOfRow = std::make_integer_sequence<int, kFrameCols / 16>{};

TIZO_AVX512 void avx512_classify_project(const uint32_t* image, uint8_t* mask, uint8_t* col_hist,
                                         uint8_t* row_hist, const SkinTable*) {
  __m128i cols[kFrameCols / 16];
  for (__m128i& c : cols) c = _mm_setzero_si128();
  avx512_row<false>(image, mask, cols, kGroupsOfRow);
  for (int r = 1; r < kFrameRows - 1; ++r) {
    row_hist[r] =
        static_cast<uint8_t>(avx512_row<true>(image + r * kFrameCols, mask + r * kFrameCols, cols, kGroupsOfRow));
  }
  avx512_row<false>(image + (kFrameRows - 1) * kFrameCols, mask + (kFrameRows - 1) * kFrameCols, cols,
                    kGroupsOfRow);
  for (int k = 0; k < kFrameCols / 16; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(col_hist + 16 * k), cols[k]);
  col_hist[0] = col_hist[kFrameCols - 1] = 0;
  row_hist[0] = row_hist[kFrameRows - 1] = 0;
}

#undef TIZO_AVX512

bool has_avx2() { return __builtin_cpu_supports("avx2"); }

bool has_avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("popcnt");
}

const SkinForm kSse2Form = {"sse2", false, sse2_classify, sse2_classify_project};
const SkinForm kAvx2Form = {"avx2", false, avx2_classify, avx2_classify_project};
const SkinForm kAvx512Form = {"avx512", false, avx512_classify, avx512_classify_project};

}  // namespace

uint32_t vector_skin_forms(const SkinForm** forms, uint32_t capacity) {
  const SkinForm* runnable[3];
  uint32_t n = 0;
  if (has_avx512()) runnable[n++] = &kAvx512Form;
  if (has_avx2()) runnable[n++] = &kAvx2Form;
  runnable[n++] = &kSse2Form;
  for (uint32_t i = 0; i < n && i < capacity; ++i) forms[i] = runnable[i];
  return n;
}
