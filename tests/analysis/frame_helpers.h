// Small builders for frames and masks shared by the analysis tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "analysis/pixel_stages.h"

inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) {
  return r | g << 8 | b << 16 | a << 24;
}

// A frame-sized buffer followed by guard words that no stage may touch.
inline constexpr int kGuard = 64;

template <typename T>
std::vector<T> guarded(T fill) {
  return std::vector<T>(kFramePixels + kGuard, fill);
}

template <typename T>
bool guard_intact(const std::vector<T>& buffer, T fill) {
  for (size_t i = kFramePixels; i < buffer.size(); ++i) {
    if (buffer[i] != fill) return false;
  }
  return true;
}

inline std::vector<uint32_t> random_frame(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> frame(kFramePixels + kGuard);
  for (auto& p : frame) p = static_cast<uint32_t>(rng());
  return frame;
}

// A mask of 0x00 and 0xFF bytes with roughly the given share of skin.
inline std::vector<uint8_t> random_mask(uint32_t seed, double skin_share) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution skin(skin_share);
  std::vector<uint8_t> mask(kFramePixels);
  for (auto& m : mask) m = skin(rng) ? 0x00 : 0xFF;
  return mask;
}
