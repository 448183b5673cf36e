// A contact sheet: screen snapshots side by side, each with its console time
// written under it ("12.5 s", in the font of sim/run/drawing.h), as one RGB
// picture. The snapshots go in at half size (half_size) so that a sheet of
// many stays small.
//
// Host-only; pure (no files). The caller picks which snapshots go in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::run {

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // width x height pixels of R, G, B bytes, rows packed
};

struct LabelledShot {
  uint64_t t_us = 0;
  Picture picture;  // shown as it is
};

// Each 2x2 block of the picture becomes one pixel, the mean of the four; an odd
// last row or column is dropped.
Picture half_size(const Picture& picture);

// Lays the shots out in rows of `columns` (at least 1), left to right, top to
// bottom. Cells are as large as the largest shot. No shots give an empty
// picture.
Picture make_contact_sheet(const std::vector<LabelledShot>& shots, uint32_t columns);

// A console time as a short label: "1.0 s", "12.5 s", "0.25 s".
std::string time_label(uint64_t t_us);

}  // namespace sim::run
