// The vector forms for x86-64: SSE2, which every such processor has, and
// AVX-512 (F, BW, VL), used when the processor offers it. Each lane runs the
// classifier's own single-precision arithmetic, so the vectors give the
// per-pixel bytes exactly; the build keeps contraction off, so no lane fuses a
// multiply with an add.
//
// Two steps differ from the per-pixel text and are exact by construction:
// - A chroma byte lies in lo..hi exactly when the value before truncation
//   lies in [lo, hi + 1) (it is always in 16..240). Adding 128 rounds
//   monotonically, so that holds exactly when the sum before the final + 128
//   lies in [sum_reaching(lo), sum_reaching(hi + 1)), with the thresholds
//   below found once at compile time. That drops two additions per pixel.
// - The projections count straight from the vectors of skin flags, with
//   rows 0 and 119 and columns 0 and 159 left out as project_mask does.
#include "analysis/skin_forms.h"

#if defined(__x86_64__)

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

bool has_avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("popcnt");
}

const SkinForm kSse2Form = {"sse2", false, sse2_classify, sse2_classify_project};
const SkinForm kAvx512Form = {"avx512", false, avx512_classify, avx512_classify_project};

}  // namespace

uint32_t vector_skin_forms(const SkinForm** forms, uint32_t capacity) {
  const SkinForm* runnable[2];
  uint32_t n = 0;
  if (has_avx512()) runnable[n++] = &kAvx512Form;
  runnable[n++] = &kSse2Form;
  for (uint32_t i = 0; i < n && i < capacity; ++i) forms[i] = runnable[i];
  return n;
}

#else  // not x86-64: no vector forms

uint32_t vector_skin_forms(const SkinForm**, uint32_t) { return 0; }

#endif
