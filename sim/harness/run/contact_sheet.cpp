/*
 * Builds contact sheets: make_contact_sheet sizes one grid cell from the largest shot, fills the
 * sheet grey, copies each shot into its cell with draw_picture, and hands every cell's time label
 * to draw_labels in a single call. half_size shrinks shots by averaging 2x2 blocks, and time_label
 * turns microseconds into seconds text.
 */
#include "sim/harness/run/contact_sheet.h"

#include <algorithm>
#include <cstring>

#include "sim/harness/run/drawing.h"

namespace sim::run {

namespace {

constexpr uint32_t kGap = 6;
constexpr uint32_t kLabelHeight = 22;
constexpr double kLabelSizePx = 15;
constexpr uint8_t kSheetGrey = 40;

// Copies the shot's rows into the sheet with their top-left corner at (x0, y0). Rows below the
// sheet's bottom are skipped, and columns past its right edge are cut off; an x0 at or past the
// right edge copies zero bytes.
void draw_picture(Picture& sheet, uint32_t x0, uint32_t y0, const Picture& shot) {
  for (uint32_t y = 0; y < shot.height && y0 + y < sheet.height; ++y) {
    const uint32_t width = std::min(shot.width, sheet.width - std::min(sheet.width, x0));
    std::memcpy(&sheet.rgb[((y0 + y) * static_cast<size_t>(sheet.width) + x0) * 3],
                &shot.rgb[y * static_cast<size_t>(shot.width) * 3], static_cast<size_t>(width) * 3);
  }
}

}  // namespace

Picture half_size(const Picture& picture) {
  Picture half;
  half.width = picture.width / 2;
  half.height = picture.height / 2;
  half.rgb.resize(static_cast<size_t>(half.width) * half.height * 3);
  const size_t row = static_cast<size_t>(picture.width) * 3;
  uint8_t* out = half.rgb.data();
  for (uint32_t y = 0; y < half.height; ++y) {
    const uint8_t* top = &picture.rgb[2 * y * row];
    const uint8_t* bottom = top + row;
    for (uint32_t x = 0; x < half.width; ++x) {
      for (size_t c = 0; c < 3; ++c) {
        // Byte 6*x + c of a source row is channel c of source pixel 2x, and i + 3 is the same
        // channel of its right neighbour. The +2 rounds the mean to nearest: 10, 11, 11, 11 gives
        // 45 / 4 = 11.
        const size_t i = 6 * static_cast<size_t>(x) + c;
        *out++ = static_cast<uint8_t>((top[i] + top[i + 3] + bottom[i] + bottom[i + 3] + 2) / 4);
      }
    }
  }
  return half;
}

std::string time_label(uint64_t t_us) {
  std::string text = std::to_string(t_us / 1'000'000) + ".";
  std::string fraction = std::to_string(t_us % 1'000'000);
  // Pads the microseconds to six digits, then drops trailing zeros but keeps at least one. So
  // 12,500,000 gives "12.5 s", 1,000,000 gives "1.0 s" and 250,000 gives "0.25 s".
  fraction.insert(0, 6 - fraction.size(), '0');
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  return text + fraction + " s";
}

Picture make_contact_sheet(const std::vector<LabelledShot>& shots, uint32_t columns) {
  Picture sheet;
  if (shots.empty()) return sheet;
  // A columns value of 0 becomes 1, and more columns than shots is cut down so the sheet gains no
  // empty cells.
  columns = std::clamp<uint32_t>(columns, 1, static_cast<uint32_t>(shots.size()));
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  for (const LabelledShot& shot : shots) {
    cell_width = std::max(cell_width, shot.picture.width);
    cell_height = std::max(cell_height, shot.picture.height);
  }
  // Rounds up, so 5 shots in 2 columns make 3 rows. With cells 160 wide, 2 columns give a sheet 6
  // + 2 * 166 = 338 pixels wide.
  const uint32_t rows = static_cast<uint32_t>((shots.size() + columns - 1) / columns);
  sheet.width = kGap + columns * (cell_width + kGap);
  sheet.height = kGap + rows * (cell_height + kLabelHeight + kGap);
  sheet.rgb.assign(static_cast<size_t>(sheet.width) * sheet.height * 3, kSheetGrey);
  std::vector<Label> labels;
  for (size_t i = 0; i < shots.size(); ++i) {
    const uint32_t x = kGap + static_cast<uint32_t>(i % columns) * (cell_width + kGap);
    const uint32_t y = kGap + static_cast<uint32_t>(i / columns) * (cell_height + kLabelHeight + kGap);
    draw_picture(sheet, x, y, shots[i].picture);
    // The label's y is the top of its text, 3 pixels under the cell. That places it inside the
    // kLabelHeight band below even the tallest shot.
    labels.push_back({x + 2, y + cell_height + 3, time_label(shots[i].t_us)});
  }
  draw_labels(sheet, labels, kLabelSizePx);
  return sheet;
}

}  // namespace sim::run
