// The raw camera frames the MIPS counting driver runs over, and its REPEAT
// argument. Host-side helper of bench/mips/ only (built into the driver by
// scripts/count-mips).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analysis/pixel_stages.h"

// Reads FRAMES (160x120 frames of 32-bit pixels, one after another) and
// REPEAT into frames and repeat; on a bad input prints a line that starts with
// program and returns false.
inline bool read_raw_frames(const char* program, const char* path, const char* repeat_text,
                            std::vector<uint32_t>& frames, long& repeat) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "%s: cannot open %s\n", program, path);
    return false;
  }
  uint32_t chunk[kFramePixels];
  while (std::fread(chunk, sizeof chunk, 1, in) == 1) frames.insert(frames.end(), chunk, chunk + kFramePixels);
  std::fclose(in);
  repeat = std::strtol(repeat_text, nullptr, 10);
  if (frames.empty() || repeat < 0) {
    std::fprintf(stderr, "%s: no frames in %s or a negative REPEAT\n", program, path);
    return false;
  }
  return true;
}
