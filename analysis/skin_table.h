// The skin classifier as a lookup table, for machines without a vector unit:
// for every pair of R and G, the one range of B values that makes the pixel
// skin. For fixed R and G, Cb only rises and Cr only falls as B grows (each is
// a sum of single-precision roundings of terms that grow with B), so the
// values of B that put Cb in 85..127 form one range, those that put Cr in
// 135..173 another, and the skin values are where the two overlap.
//
// The table is 131,072 bytes, indexed by a pixel's low 16 bits (R | G << 8).
// Entry {first, count}: B is skin when B - first, taken as an unsigned
// number, is less than count; count 0 means no B is. A pixel then costs one
// load and one comparison instead of two chroma sums. The two bytes of an
// entry share a cache line. Firsts and counts in two arrays 65,535 bytes
// apart, both within a load's 16-bit displacement of one register, would save
// scaling the index (one instruction per pixel on MIPS), but the two lines of
// a pair then fall in the same set of the console's two-way cache: on the
// camera's frames a model of it misses three times as often.
//
// Filling it (build_skin_table) walks the pairs in order of R for each G and
// starts every search from what the previous pair found, which is exact
// because each bound of a range only moves one way as R grows: Cb falls and
// Cr rises with R for every G and B (R's Cb coefficient is negative, its Cr
// one positive, and every rounding in the sums is monotonic), so the first B
// at which Cb reaches 85 or 128 can only grow with R, and so can the first B
// at which Cr drops to 173 or 134. The same argument in G bounds, for each G,
// the run of R that can hold skin at all, and the pairs outside it are left
// empty without a chroma sum.
//
// The caller owns the memory (on the console the tracker carries it, out of
// the plugin's heap) and fills it once with build_skin_table; after that it is
// only read, by any thread. Nothing here allocates, blocks or calls the
// platform.
#pragma once

#include <cstdint>

struct SkinTable {
  uint8_t ranges[65536][2];
};

inline constexpr uint32_t kSkinTableBytes = 131072;
static_assert(sizeof(SkinTable) == kSkinTableBytes, "two bytes for each pair of R and G");

// Fills every entry from the classifier's own arithmetic, so the table agrees
// with it for every colour. About two million instructions on the console,
// some milliseconds: call it on a thread that may take that long.
void build_skin_table(SkinTable& table);
