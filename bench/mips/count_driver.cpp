// Runs one form of the per-frame skin work over raw frames, for counting its
// instructions on the console's kind of processor under qemu-mipsel
// (scripts/count-mips builds it with the MIPS cross compiler, together with
// the analysis sources only). Also checks, on that processor's arithmetic,
// that the fast forms give the straightforward results.
//
//   count_driver MODE FRAMES REPEAT
//
// FRAMES holds 160x120 frames of 32-bit pixels (bytes R, G, B, A). MODE:
//   straightforward  classify_skin_reference + find_region_reference
//   fast             classify_and_project + bound_region, as the capture loop
//                    runs them (with the table wherever the pass reads one)
//   table, per-pixel that form of the fused pass + bound_region
//   check            every form against the straightforward one on every
//                    frame and, for classification, on every colour
//   cache            the table form's reads of the table through a model of
//                    the console's data cache (16 KiB, two ways, 64-byte
//                    lines, the least recently used way replaced): misses
//                    per pixel, the one cost an instruction count leaves out
// Each mode but check runs over all frames REPEAT times. Everything else the
// program does is the same for every REPEAT, so the difference between two
// counts divided by the frames they add is the cost of one frame. Prints a
// checksum of the boxes so that no work can be left out; check exits 1 on the
// first difference.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/pixel_stages.h"
#include "analysis/region.h"
#include "analysis/skin_forms.h"
#include "analysis/skin_pass.h"
#include "analysis/skin_table.h"
#include "bench/mips/raw_frames.h"
#include "tests/support/reference.h"

namespace {

SkinTable g_table;

struct Buffers {
  uint8_t mask[kFramePixels];
  uint8_t col_hist[kFrameCols];
  uint8_t row_hist[kFrameRows];
};

uint32_t box_sum(const RegionBox& box) {
  return static_cast<uint32_t>(box.left + 3 * box.right + 5 * box.top + 7 * box.bottom);
}

RegionBox straightforward(const uint32_t* frame, Buffers& out) {
  classify_skin_reference(frame, out.mask, kFramePixels);
  return find_region_reference(out.mask, out.col_hist, out.row_hist, 159, 119, 24, 24);
}

RegionBox fused(const SkinForm& form, const uint32_t* frame, Buffers& out) {
  form.classify_project(frame, out.mask, out.col_hist, out.row_hist, &g_table);
  return bound_region(out.col_hist, out.row_hist, 159, 119, 24, 24);
}

RegionBox fast(const uint32_t* frame, Buffers& out, const SkinTable* table) {
  classify_and_project(frame, out.mask, out.col_hist, out.row_hist, table);
  return bound_region(out.col_hist, out.row_hist, 159, 119, 24, 24);
}

bool same(const Buffers& a, const Buffers& b, const RegionBox& x, const RegionBox& y) {
  return std::memcmp(&a, &b, sizeof a) == 0 && x.left == y.left && x.right == y.right && x.top == y.top &&
         x.bottom == y.bottom;
}

int check(const std::vector<uint32_t>& frames, size_t count) {
  build_skin_table(g_table);
  static Buffers want, got;
  for (size_t f = 0; f < count; ++f) {
    const uint32_t* frame = frames.data() + f * kFramePixels;
    const RegionBox want_box = straightforward(frame, want);
    for (const SkinForm* form : {&kTableSkinForm, &kPerPixelSkinForm}) {
      const RegionBox box = fused(*form, frame, got);
      if (!same(want, got, want_box, box)) {
        std::printf("frame %zu: the %s form differs\n", f, form->name);
        return 1;
      }
    }
  }
  static uint32_t colours[kFramePixels];
  for (uint32_t first = 0; first < (1u << 24); first += kFramePixels) {
    const uint32_t n = (1u << 24) - first < kFramePixels ? (1u << 24) - first : kFramePixels;
    for (uint32_t i = 0; i < n; ++i) colours[i] = first + i;
    classify_skin_reference(colours, want.mask, static_cast<uint16_t>(n));
    kTableSkinForm.classify(colours, got.mask, n, &g_table);
    if (std::memcmp(want.mask, got.mask, n) != 0) {
      std::printf("colours from 0x%06x: the table form differs\n", static_cast<unsigned>(first));
      return 1;
    }
  }
  std::printf("check: %zu frames and every colour agree\n", count);
  return 0;
}

struct CacheModel {
  static constexpr uint32_t kLineBytes = 64, kSets = 16384 / kLineBytes / 2;
  uint32_t lines[kSets][2] = {};  // line number + 1 in each way; 0 is empty
  uint8_t older[kSets] = {};      // the way to replace next

  // True on a miss.
  bool touch(uint32_t address) {
    const uint32_t line = address / kLineBytes + 1;
    const uint32_t set = line % kSets;
    if (lines[set][0] == line || lines[set][1] == line) {
      older[set] = lines[set][0] == line ? 1 : 0;
      return false;
    }
    lines[set][older[set]] = line;
    older[set] ^= 1;
    return true;
  }
};

// The frame and the mask stream through the same cache as the table reads,
// at addresses of their own.
int cache_misses(const std::vector<uint32_t>& frames, size_t count) {
  static CacheModel cache;
  constexpr uint32_t kFrameAt = 0x100000, kMaskAt = 0x200000;
  uint32_t misses = 0;
  for (size_t f = 0; f < count; ++f) {
    for (uint32_t i = 0; i < kFramePixels; ++i) {
      cache.touch(kFrameAt + 4 * i);
      cache.touch(kMaskAt + i);
      misses += cache.touch((frames[f * kFramePixels + i] & 0xFFFFu) * 2) ? 1 : 0;
    }
  }
  const size_t pixels = count * kFramePixels;
  std::printf("cache: %u table misses in %zu pixels, %.3f per pixel\n", static_cast<unsigned>(misses), pixels,
              static_cast<double>(misses) / static_cast<double>(pixels));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: count_driver MODE FRAMES REPEAT\n");
    return 2;
  }
  const char* mode = argv[1];
  std::vector<uint32_t> frames;
  long repeat = 0;
  if (!read_raw_frames("count_driver", argv[2], argv[3], frames, repeat)) return 2;
  const size_t count = frames.size() / kFramePixels;
  if (std::strcmp(mode, "check") == 0) return check(frames, count);
  if (std::strcmp(mode, "cache") == 0) return cache_misses(frames, count);

  static Buffers out;
  uint32_t sum = 0;
  if (std::strcmp(mode, "straightforward") == 0) {
    for (long r = 0; r < repeat; ++r) {
      for (size_t f = 0; f < count; ++f) sum += box_sum(straightforward(frames.data() + f * kFramePixels, out));
    }
  } else if (std::strcmp(mode, "fast") == 0) {
    const SkinTable* table = nullptr;
    if (skin_table_used()) {
      build_skin_table(g_table);
      table = &g_table;
    }
    for (long r = 0; r < repeat; ++r) {
      for (size_t f = 0; f < count; ++f) sum += box_sum(fast(frames.data() + f * kFramePixels, out, table));
    }
  } else if (std::strcmp(mode, "table") == 0 || std::strcmp(mode, "per-pixel") == 0) {
    const SkinForm& form = std::strcmp(mode, "table") == 0 ? kTableSkinForm : kPerPixelSkinForm;
    if (form.needs_table) build_skin_table(g_table);
    for (long r = 0; r < repeat; ++r) {
      for (size_t f = 0; f < count; ++f) sum += box_sum(fused(form, frames.data() + f * kFramePixels, out));
    }
  } else {
    std::fprintf(stderr, "count_driver: unknown mode %s\n", mode);
    return 2;
  }
  std::printf("%s: %zu frames x %ld, box checksum %u\n", mode, count, repeat, static_cast<unsigned>(sum));
  return 0;
}
