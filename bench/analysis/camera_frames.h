// The camera's own frames (data/camera, fetched by scripts/setup), decoded
// once per benchmark program and shared by every benchmark in it, with the
// skin mask of each.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "analysis/pixel_stages.h"

namespace bench {

using Frame = std::array<uint32_t, kFramePixels>;
using Mask = std::array<uint8_t, kFramePixels>;

struct CameraFrames {
  std::vector<std::vector<uint8_t>> jpegs;
  std::vector<Frame> frames;
  std::vector<Mask> masks;  // classified by the straightforward classifier
};

const CameraFrames& camera_frames();

// Skips the benchmark with a message when there are no frames.
bool have_frames(benchmark::State& state);

// Records one frame per iteration and how many frames took turns.
void finish(benchmark::State& state);

}  // namespace bench
