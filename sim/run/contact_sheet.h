// A contact sheet: screen snapshots side by side, each at half size with its
// console time written under it ("12.5 s"), as one RGB picture.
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
  Picture picture;  // any size; shown at half size
};

// Lays the shots out in rows of `columns` (at least 1), left to right, top to
// bottom. Cells are as large as the largest shot at half size. No shots give
// an empty picture.
Picture make_contact_sheet(const std::vector<LabelledShot>& shots, uint32_t columns);

// A console time as a short label: "1.0 s", "12.5 s", "0.25 s".
std::string time_label(uint64_t t_us);

}  // namespace sim::run
