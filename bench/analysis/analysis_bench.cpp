// Nanoseconds per 160x120 frame for each analysis stage and for the work the
// capture loop does on every frame (classify + find_region + preview), on the
// camera's own frames in data/camera (fetched by scripts/setup). Each
// iteration handles one frame; the frames are used round-robin.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "analysis/pixel_stages.h"
#include "analysis/region.h"
#include "sim/io/jpeg_frame.h"

namespace {

namespace fs = std::filesystem;

using Frame = std::array<uint32_t, kFramePixels>;
using Mask = std::array<uint8_t, kFramePixels>;

std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

std::vector<fs::path> camera_files() {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(TIZO_DATA_DIR) / "camera";
  if (fs::is_directory(dir)) {
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Samples {
  std::vector<std::vector<uint8_t>> jpegs;
  std::vector<Frame> frames;
  std::vector<Mask> masks;
};

const Samples& samples() {
  static const Samples loaded = [] {
    Samples s;
    tizo::io::JpegFrameDecoder decoder;
    for (const fs::path& path : camera_files()) {
      std::vector<uint8_t> jpeg = file_bytes(path);
      Frame frame{};
      if (!decoder.decode(jpeg, frame.data(), kFrameCols, kFrameCols, kFrameRows).ok()) continue;
      Mask mask{};
      classify_skin(frame.data(), mask.data(), kFramePixels);
      s.jpegs.push_back(std::move(jpeg));
      s.frames.push_back(frame);
      s.masks.push_back(mask);
    }
    return s;
  }();
  return loaded;
}

bool have_frames(benchmark::State& state) {
  if (samples().frames.empty()) {
    state.SkipWithError("no camera frames in data/camera; run scripts/setup");
    return false;
  }
  return true;
}

void finish(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.counters["frames"] = static_cast<double>(samples().frames.size());
}

void BM_Smooth3x3(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& frames = samples().frames;
  Frame out{};
  size_t i = 0;
  for (auto _ : state) {
    smooth_3x3(frames[i].data(), out.data(), kFrameCols, kFrameRows);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    i = (i + 1) % frames.size();
  }
  finish(state);
}

void BM_ClassifySkin(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& frames = samples().frames;
  Mask mask{};
  size_t i = 0;
  for (auto _ : state) {
    classify_skin(frames[i].data(), mask.data(), kFramePixels);
    benchmark::DoNotOptimize(mask.data());
    benchmark::ClobberMemory();
    i = (i + 1) % frames.size();
  }
  finish(state);
}

// Filtering is in place; the work per block does not depend on what an
// earlier pass left, so the same masks are filtered over and over.
void BM_BlockFilter(benchmark::State& state) {
  if (!have_frames(state)) return;
  std::vector<Mask> masks = samples().masks;
  const auto size = static_cast<uint8_t>(state.range(0));
  const auto threshold = static_cast<uint8_t>(std::min<int64_t>(size * size / 2, 255));
  size_t i = 0;
  for (auto _ : state) {
    block_filter(masks[i].data(), size, threshold);
    benchmark::DoNotOptimize(masks[i].data());
    benchmark::ClobberMemory();
    i = (i + 1) % masks.size();
  }
  finish(state);
}

void BM_MakePreview565(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& frames = samples().frames;
  std::array<uint16_t, kFramePixels> preview{};
  size_t i = 0;
  for (auto _ : state) {
    make_preview565(frames[i].data(), preview.data());
    benchmark::DoNotOptimize(preview.data());
    benchmark::ClobberMemory();
    i = (i + 1) % frames.size();
  }
  finish(state);
}

void BM_FindRegion(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& masks = samples().masks;
  std::array<uint8_t, kFrameCols> col_hist{};
  std::array<uint8_t, kFrameRows> row_hist{};
  size_t i = 0;
  for (auto _ : state) {
    RegionBox box = find_region(masks[i].data(), col_hist.data(), row_hist.data(), 159, 119, 24, 24);
    benchmark::DoNotOptimize(box);
    i = (i + 1) % masks.size();
  }
  finish(state);
}

// What the capture loop does with every decoded frame by default.
void BM_FrameAnalysis(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& frames = samples().frames;
  Mask mask{};
  std::array<uint16_t, kFramePixels> preview{};
  std::array<uint8_t, kFrameCols> col_hist{};
  std::array<uint8_t, kFrameRows> row_hist{};
  size_t i = 0;
  for (auto _ : state) {
    classify_skin(frames[i].data(), mask.data(), kFramePixels);
    RegionBox box = find_region(mask.data(), col_hist.data(), row_hist.data(), 159, 119, 24, 24);
    make_preview565(frames[i].data(), preview.data());
    benchmark::DoNotOptimize(box);
    benchmark::DoNotOptimize(preview.data());
    benchmark::ClobberMemory();
    i = (i + 1) % frames.size();
  }
  finish(state);
}

// The decoder the simulated console uses, for scale.
void BM_DecodeCameraFrame(benchmark::State& state) {
  if (!have_frames(state)) return;
  const auto& jpegs = samples().jpegs;
  tizo::io::JpegFrameDecoder decoder;
  Frame frame{};
  size_t i = 0;
  for (auto _ : state) {
    const auto result = decoder.decode(jpegs[i], frame.data(), kFrameCols, kFrameCols, kFrameRows);
    benchmark::DoNotOptimize(result.status);
    benchmark::ClobberMemory();
    i = (i + 1) % jpegs.size();
  }
  finish(state);
}

}  // namespace

BENCHMARK(BM_Smooth3x3);
BENCHMARK(BM_ClassifySkin);
BENCHMARK(BM_BlockFilter)->Arg(1)->Arg(8)->Arg(40);
BENCHMARK(BM_MakePreview565);
BENCHMARK(BM_FindRegion);
BENCHMARK(BM_FrameAnalysis);
BENCHMARK(BM_DecodeCameraFrame);
