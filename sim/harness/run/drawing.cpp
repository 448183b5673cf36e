/*
 * Draws with cairo onto Picture buffers: each drawing copies the RGB bytes into a 24-bit cairo
 * surface, draws on it, then copies the pixels back. draw_labels writes light grey text with the
 * given top-left points. plot_timeline draws a fixed 1000x680 chart of a Timeline: box-centre and
 * box-size panels, a frames-per-second bar panel, marks with rotated names, and a seconds axis.
 * Before drawing, note_use registers an exit handler, once per process, that resets cairo's static
 * data and shuts fontconfig down.
 */
#include "sim/harness/run/drawing.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace sim::run {

namespace {

constexpr const char* kFont = "DejaVu Sans";

// Runs only from the atexit handler that note_use installs, after which neither library's cached
// state is used again.
void release_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

// Releases the libraries' caches at exit, once anything was drawn.
void note_use() {
  // call_once keeps the handler from being registered more than once when several threads draw.
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(release_caches); });
}

struct Rgb {
  double r, g, b;
};

void set(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// cairo's 24-bit pixels are 32-bit words, 0x00RRGGBB.
cairo_surface_t* surface_from(const Picture& picture) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(picture.width), static_cast<int>(picture.height));
  // Flushing before writing the surface's memory directly, and marking it dirty afterwards,
  // brackets direct access as cairo requires. Rows are addressed by stride, which can exceed width
  // * 4.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
    const uint8_t* in = &picture.rgb[static_cast<size_t>(y) * picture.width * 3];
    for (uint32_t x = 0; x < picture.width; ++x) {
      // Packs the bytes into 0x00RRGGBB, so (255, 128, 0) becomes 0x00FF8000.
      row[x] = static_cast<uint32_t>(in[3 * x]) << 16 | static_cast<uint32_t>(in[3 * x + 1]) << 8 | in[3 * x + 2];
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

void copy_back(cairo_surface_t* surface, Picture& picture) {
  // Takes the top byte as unused. The picture must still have the size the surface was made with.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < picture.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
    uint8_t* out = &picture.rgb[static_cast<size_t>(y) * picture.width * 3];
    for (uint32_t x = 0; x < picture.width; ++x) {
      out[3 * x] = static_cast<uint8_t>(row[x] >> 16);
      out[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(row[x]);
    }
  }
}

void text_at(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

// A step between time-axis ticks that gives at most about 12 of them.
uint64_t tick_step_s(uint64_t end_us) {
  // Rounds the end up to whole seconds and picks the first step that leaves at most 12 of them.
  // For 100 s, step 5 gives 20, so step 10 is chosen.
  const uint64_t seconds = std::max<uint64_t>(1, (end_us + 999'999) / 1'000'000);
  for (uint64_t step : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600}) {
    if (seconds / step <= 12) return step;
  }
  return 1200;
}

constexpr uint32_t kPlotWidth = 1000;
constexpr uint32_t kPlotHeight = 680;
constexpr double kLeft = 64;
constexpr double kRight = 16;
constexpr double kMarkBand = 175;  // room for the marks' names at the top
constexpr double kAxisBand = 40;
constexpr double kPanelGap = 14;
constexpr Rgb kBackground{1, 1, 1};
constexpr Rgb kInk{0.15, 0.15, 0.15};
constexpr Rgb kGrid{0.88, 0.88, 0.88};
constexpr Rgb kRed{0.85, 0.15, 0.1};
constexpr Rgb kBlue{0.1, 0.35, 0.8};
constexpr Rgb kGreen{0.15, 0.6, 0.25};
constexpr Rgb kEvent{0.9, 0.5, 0.0};
constexpr Rgb kCommand{0.45, 0.3, 0.7};
constexpr Rgb kModule{0.55, 0.55, 0.55};

// A horizontal band of the plot, where values 0..max run from its bottom edge to its top edge.
struct Panel {
  double top;
  double height;
  double max;
  const char* title;
};

class Plot {
 public:
  Plot(cairo_t* cr, const Timeline& timeline)
      : cr_(cr), timeline_(timeline), end_us_(std::max<uint64_t>(timeline.end_us, 1)) {}

  // Maps 0..end_us_ linearly onto the span between the margins; end_us_ is at least 1, so an empty
  // timeline does not divide by zero. With an end of 10 s, 5 s lands at 64 + 920 * 0.5 = 524.
  double x_of(uint64_t t_us) const {
    return kLeft + (kPlotWidth - kLeft - kRight) * static_cast<double>(t_us) / static_cast<double>(end_us_);
  }
  // Clamps to the panel, so values above max sit on its top edge and negative values sit on its
  // bottom edge.
  static double y_of(const Panel& p, double v) { return p.top + p.height * (1.0 - std::clamp(v / p.max, 0.0, 1.0)); }

  void frame(const Panel& p) {
    set(cr_, kGrid);
    cairo_set_line_width(cr_, 1);
    for (int i = 1; i < 4; ++i) {
      const double y = p.top + p.height * i / 4;
      cairo_move_to(cr_, kLeft, y);
      cairo_line_to(cr_, kPlotWidth - kRight, y);
    }
    cairo_stroke(cr_);
    set(cr_, kInk);
    cairo_rectangle(cr_, kLeft, p.top, kPlotWidth - kLeft - kRight, p.height);
    cairo_stroke(cr_);
    cairo_set_font_size(cr_, 12);
    text_at(cr_, kLeft + 6, p.top + 14, p.title);
    cairo_set_font_size(cr_, 10);
    for (int i = 0; i <= 4; ++i) {
      // Labels run from max at the top to 0 at the bottom, truncated to integers. Each is
      // right-aligned 6 pixels left of the panel by its advance width.
      const std::string value = std::to_string(static_cast<int>(p.max * (4 - i) / 4));
      cairo_text_extents_t ext;
      cairo_text_extents(cr_, value.c_str(), &ext);
      text_at(cr_, kLeft - 6 - ext.x_advance, p.top + p.height * i / 4 + 4, value);
    }
  }

  // One line through the frames' values; a gap of over a quarter second
  // (no frames: the plugin stopped) breaks it.
  template <class Value>
  void series(const Panel& p, Rgb colour, Value value) {
    set(cr_, colour);
    cairo_set_line_width(cr_, 1.3);
    uint64_t last = 0;
    bool drawing = false;
    for (const TimelineFrame& f : timeline_.frames) {
      const double x = x_of(f.t_us);
      const double y = y_of(p, value(f));
      // The first frame, or one more than 250,000 µs after the last, starts a new subpath. The
      // half-pixel stub lets a lone frame still show as a dot.
      if (drawing && f.t_us - last <= 250'000) {
        cairo_line_to(cr_, x, y);
      } else {
        cairo_move_to(cr_, x, y);
        cairo_line_to(cr_, x + 0.5, y);
      }
      drawing = true;
      last = f.t_us;
    }
    cairo_stroke(cr_);
  }

  void key(const Panel& p, double x, Rgb colour, const char* name) {
    set(cr_, colour);
    cairo_rectangle(cr_, x, p.top + 6, 14, 3);
    cairo_fill(cr_);
    set(cr_, kInk);
    cairo_set_font_size(cr_, 11);
    text_at(cr_, x + 18, p.top + 12, name);
  }

  void rate(const Panel& p) {
    set(cr_, kGreen);
    // rate[s] is drawn as a bar over second s, clipped at the timeline's end and inset 1 pixel on
    // each side. The loop stops at the first second that starts at or after the end, and all bars
    // are filled at once.
    for (size_t s = 0; s < timeline_.rate.size(); ++s) {
      const uint64_t from = s * 1'000'000;
      const uint64_t to = std::min<uint64_t>(from + 1'000'000, end_us_);
      if (from >= to) break;
      const double y = y_of(p, timeline_.rate[s]);
      cairo_rectangle(cr_, x_of(from) + 1, y, std::max(1.0, x_of(to) - x_of(from) - 2), p.top + p.height - y);
    }
    cairo_fill(cr_);
  }

  void marks(double top, double bottom) {
    double last_label_x = -100;
    for (const TimelineMark& m : timeline_.marks) {
      const double x = x_of(m.t_us);
      // Module marks are only short grey ticks under the bottom panel, with no name and no room
      // taken in the label stepping.
      if (m.kind == "module") {
        set(cr_, kModule);
        cairo_set_line_width(cr_, 1);
        cairo_move_to(cr_, x, bottom);
        cairo_line_to(cr_, x, bottom + 6);
        cairo_stroke(cr_);
        continue;
      }
      set(cr_, m.kind == "event" ? kEvent : kCommand);
      cairo_set_line_width(cr_, 1);
      const double dashes[] = {4, 3};
      // The dash applies only to this stroke and is cleared at once, so later lines stay solid.
      cairo_set_dash(cr_, dashes, 2, 0);
      cairo_move_to(cr_, x, top - 4);
      cairo_line_to(cr_, x, bottom);
      cairo_stroke(cr_);
      cairo_set_dash(cr_, nullptr, 0, 0);
      // Names of marks close together step to the right to stay readable.
      const double label_x = std::max(x, last_label_x + 12);
      last_label_x = label_x;
      // save and restore undo the quarter-turn rotation and font size, so the name reads upward
      // from just above the top panel.
      cairo_save(cr_);
      cairo_set_font_size(cr_, 11);
      cairo_move_to(cr_, label_x + 4, top - 8);
      cairo_rotate(cr_, -1.5707963267948966);
      cairo_show_text(cr_, m.label.c_str());
      cairo_restore(cr_);
    }
  }

  void time_axis(double y) {
    set(cr_, kInk);
    cairo_set_font_size(cr_, 11);
    const uint64_t step = tick_step_s(end_us_);
    // Ticks fall on multiples of the step, including one at the end when it is a whole multiple.
    for (uint64_t s = 0; s * 1'000'000 <= end_us_; s += step) {
      const double x = x_of(s * 1'000'000);
      cairo_move_to(cr_, x, y);
      cairo_line_to(cr_, x, y + 4);
      cairo_stroke(cr_);
      const std::string text = std::to_string(s) + " s";
      cairo_text_extents_t ext;
      cairo_text_extents(cr_, text.c_str(), &ext);
      text_at(cr_, x - ext.x_advance / 2, y + 18, text);
    }
    text_at(cr_, kPlotWidth / 2.0 - 40, y + 34, "console time");
  }

 private:
  cairo_t* cr_;
  const Timeline& timeline_;
  uint64_t end_us_;
};

}  // namespace

bool drawing_available() { return true; }

void draw_labels(Picture& picture, const std::vector<Label>& labels, double size_px) {
  if (labels.empty() || picture.width == 0 || picture.height == 0) return;
  note_use();
  cairo_surface_t* surface = surface_from(picture);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size_px);
  cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  // label.y is the text's top, so the font's ascent is added to reach the baseline cairo draws on.
  for (const Label& label : labels) text_at(cr, label.x, label.y + font.ascent, label.text);
  cairo_destroy(cr);
  copy_back(surface, picture);
  cairo_surface_destroy(surface);
}

Picture plot_timeline(const Timeline& timeline) {
  note_use();
  Picture picture{kPlotWidth, kPlotHeight, {}};
  picture.rgb.assign(static_cast<size_t>(kPlotWidth) * kPlotHeight * 3, 255);
  cairo_surface_t* surface = surface_from(picture);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  set(cr, kBackground);
  cairo_paint(cr);

  // Height left for the three panels: 680 - 175 - 40 - 28 = 437. Centre and size take 38% each
  // (about 166 pixels) and rate takes 24% (about 105).
  const double body = kPlotHeight - kMarkBand - kAxisBand - 2 * kPanelGap;
  // Both box panels share a fixed scale of 0..160, so larger values are pinned to the top edge.
  const Panel centre{kMarkBand, body * 0.38, 160, ""};
  const Panel size{centre.top + centre.height + kPanelGap, body * 0.38, 160, ""};
  double max_rate = 40;
  // The rate scale is at least 40, otherwise the next multiple of 4 that is 4 to 7 above the
  // highest rate. For example, 41 gives 4 * (48 / 4) = 48.
  for (uint32_t r : timeline.rate) max_rate = std::max(max_rate, 4.0 * ((r + 7) / 4));
  const Panel rate{size.top + size.height + kPanelGap, body * 0.24, max_rate, "frames per second"};
  const double bottom = rate.top + rate.height;

  Plot plot(cr, timeline);
  plot.frame(centre);
  plot.frame(size);
  plot.frame(rate);
  plot.rate(rate);
  plot.series(centre, kRed, [](const TimelineFrame& f) { return f.center[0]; });
  plot.series(centre, kBlue, [](const TimelineFrame& f) { return f.center[1]; });
  plot.series(size, kRed, [](const TimelineFrame& f) { return f.width; });
  plot.series(size, kBlue, [](const TimelineFrame& f) { return f.height; });
  plot.key(centre, kLeft + 8, kRed, "box centre x");
  plot.key(centre, kLeft + 118, kBlue, "box centre y (camera pixels)");
  plot.key(size, kLeft + 8, kRed, "box width");
  plot.key(size, kLeft + 118, kBlue, "box height");
  // Marks are drawn after the series, so their dashed lines lie over the panels, from above the
  // top panel down to the axis.
  plot.marks(kMarkBand, bottom);
  plot.time_axis(bottom);

  cairo_destroy(cr);
  copy_back(surface, picture);
  cairo_surface_destroy(surface);
  return picture;
}

}  // namespace sim::run
