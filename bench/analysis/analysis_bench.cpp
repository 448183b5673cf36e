// Nanoseconds per 160x120 frame for each analysis stage, for the work the
// capture loop does on every frame, and for the skin region alone
// (classification + projection + region finding) in every form: the
// straightforward loops, the fused pass as the capture loop runs it, each
// form of the fused pass, and (opencv_peer.cpp, when OpenCV is present) the
// OpenCV pipeline a user would write instead. Each iteration handles one of
// the camera's own frames, in turn. scripts/bench runs the SkinRegion family
// with repetitions and prints the medians and their ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/pixel_stages.h"
#include "tests/support/reference.h"
#include "analysis/region.h"
#include "analysis/skin_forms.h"
#include "analysis/skin_pass.h"
#include "analysis/skin_table.h"
#include "camera_frames.h"
#include "hostio/jpeg_frame.h"

namespace {

using bench::camera_frames;
using bench::finish;
using bench::Frame;
using bench::have_frames;
using bench::Mask;

using ColHist = std::array<uint8_t, kFrameCols>;
using RowHist = std::array<uint8_t, kFrameRows>;

const SkinTable& skin_table() {
  static const std::unique_ptr<SkinTable> table = [] {
    auto t = std::make_unique<SkinTable>();
    build_skin_table(*t);
    return t;
  }();
  return *table;
}

void BM_Smooth3x3(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& frames = camera_frames().frames;
  Frame out{};
  bench::each_in_turn(state, frames, [&](auto& item) {
    smooth_3x3(item.data(), out.data(), kFrameCols, kFrameRows);
    benchmark::DoNotOptimize(out.data());
  });
  finish(state);
}

void BM_ClassifySkin(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& frames = camera_frames().frames;
  Mask mask{};
  bench::each_in_turn(state, frames, [&](auto& item) {
    classify_skin(item.data(), mask.data(), kFramePixels);
    benchmark::DoNotOptimize(mask.data());
  });
  finish(state);
}

// Filtering is in place; the work per block does not depend on what an
// earlier pass left, so the same masks are filtered over and over.
void BM_BlockFilter(benchmark::State& state) {
  if (!have_frames(state)) return;
  std::vector<Mask> masks = camera_frames().masks;
  const auto size = static_cast<uint8_t>(state.range(0));
  const auto threshold = static_cast<uint8_t>(std::min<int64_t>(size * size / 2, 255));
  bench::each_in_turn(state, masks, [&](auto& item) {
    block_filter(item.data(), size, threshold);
    benchmark::DoNotOptimize(item.data());
  });
  finish(state);
}

void BM_MakePreview565(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& frames = camera_frames().frames;
  std::array<uint16_t, kFramePixels> preview{};
  bench::each_in_turn(state, frames, [&](auto& item) {
    make_preview565(item.data(), preview.data());
    benchmark::DoNotOptimize(preview.data());
  });
  finish(state);
}

void BM_FindRegion(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& masks = camera_frames().masks;
  ColHist col_hist{};
  RowHist row_hist{};
  bench::each_in_turn(state, masks, [&](auto& item) {
    RegionBox box = find_region(item.data(), col_hist.data(), row_hist.data(), 159, 119, 24, 24);
    benchmark::DoNotOptimize(box);
  });
  finish(state);
}

// What the capture loop does with every decoded frame by default.
void BM_FrameAnalysis(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& frames = camera_frames().frames;
  const SkinTable* table = skin_table_used() ? &skin_table() : nullptr;
  Mask mask{};
  std::array<uint16_t, kFramePixels> preview{};
  ColHist col_hist{};
  RowHist row_hist{};
  bench::each_in_turn(state, frames, [&](auto& item) {
    classify_and_project(item.data(), mask.data(), col_hist.data(), row_hist.data(), table);
    RegionBox box = bound_region(col_hist.data(), row_hist.data(), 159, 119, 24, 24);
    make_preview565(item.data(), preview.data());
    benchmark::DoNotOptimize(box);
    benchmark::DoNotOptimize(preview.data());
  });
  finish(state);
}

// The decoder the simulated console uses, for scale.
void BM_DecodeCameraFrame(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& jpegs = camera_frames().jpegs;
  tizo::io::JpegFrameDecoder decoder;
  Frame frame{};
  bench::each_in_turn(state, jpegs, [&](auto& item) {
    const auto result = decoder.decode(item, frame.data(), kFrameCols, kFrameCols, kFrameRows);
    benchmark::DoNotOptimize(result.status);
  });
  finish(state);
}

// ------------------------------------- the skin region, form against form

// Classification, projection and the box, one pixel and one counter at a time.
void BM_SkinRegionStraightforward(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& frames = camera_frames().frames;
  Mask mask{};
  ColHist col_hist{};
  RowHist row_hist{};
  bench::each_in_turn(state, frames, [&](auto& item) {
    classify_skin_reference(item.data(), mask.data(), kFramePixels);
    RegionBox box = find_region_reference(mask.data(), col_hist.data(), row_hist.data(), 159, 119, 24, 24);
    benchmark::DoNotOptimize(box);
  });
  finish(state);
}

// The same work as the capture loop does it: the fused pass in the fastest
// form this machine has, then the box from the counters.
void BM_SkinRegionFast(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& frames = camera_frames().frames;
  const SkinTable* table = skin_table_used() ? &skin_table() : nullptr;
  Mask mask{};
  ColHist col_hist{};
  RowHist row_hist{};
  bench::each_in_turn(state, frames, [&](auto& item) {
    classify_and_project(item.data(), mask.data(), col_hist.data(), row_hist.data(), table);
    RegionBox box = bound_region(col_hist.data(), row_hist.data(), 159, 119, 24, 24);
    benchmark::DoNotOptimize(box);
  });
  state.SetLabel(fastest_skin_form(table != nullptr).name);
  finish(state);
}

// One form of the fused pass, whether or not this machine would pick it.
void BM_SkinRegionForm(benchmark::State& state, const std::string& name) {
  if (!have_frames(state)) return;
  const SkinForm* form = skin_form_named(name.c_str());
  if (form == nullptr) {
    state.SkipWithError("this processor cannot run the form");
    return;
  }
  const auto& frames = camera_frames().frames;
  const SkinTable* table = form->needs_table ? &skin_table() : nullptr;
  Mask mask{};
  ColHist col_hist{};
  RowHist row_hist{};
  bench::each_in_turn(state, frames, [&](auto& item) {
    form->classify_project(item.data(), mask.data(), col_hist.data(), row_hist.data(), table);
    RegionBox box = bound_region(col_hist.data(), row_hist.data(), 159, 119, 24, 24);
    benchmark::DoNotOptimize(box);
  });
  finish(state);
}

[[maybe_unused]] const bool form_benchmarks_registered = [] {
  for (const char* name : {"avx512", "avx2", "sse2", "table", "per-pixel"}) {
    benchmark::RegisterBenchmark((std::string("SkinRegion/form:") + name).c_str(), BM_SkinRegionForm,
                                 std::string(name));
  }
  return true;
}();

}  // namespace

BENCHMARK(BM_Smooth3x3);
BENCHMARK(BM_ClassifySkin);
BENCHMARK(BM_BlockFilter)->Arg(1)->Arg(8)->Arg(40);
BENCHMARK(BM_MakePreview565);
BENCHMARK(BM_FindRegion);
BENCHMARK(BM_FrameAnalysis);
BENCHMARK(BM_DecodeCameraFrame);
BENCHMARK(BM_SkinRegionStraightforward)->Name("SkinRegion/straightforward");
BENCHMARK(BM_SkinRegionFast)->Name("SkinRegion/fast");
