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

// The timed loop: each iteration hands body the next of items, in turn, and
// keeps the compiler from moving its memory work out of the loop.
template <class Items, class Body>
void each_in_turn(benchmark::State& state, Items& items, Body body) {
  size_t i = 0;
  for (auto _ : state) {
    body(items[i]);
    benchmark::ClobberMemory();
    i = (i + 1) % items.size();
  }
}

}  // namespace bench
