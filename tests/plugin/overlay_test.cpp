// One overlay pass into each kind of frame buffer.
#include "plugin/overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis/pixel_stages.h"
#include "plugin/manager.h"
#include "tests/support/sim_rig.h"
#include "tracker/skin_tracker.h"

namespace {

using test_support::SimRig;

// A tracker bound to its own work buffer, with a frame whose pixel (c, r) is
// (c, r, 7) and its preview, ready as after the capture's first frame;
// published as the manager would.
struct OverlayRig {
  SimRig rig;
  std::vector<uint64_t> work = std::vector<uint64_t>(kWorkBufferSizeDirect / 8, 0);
  SkinTracker* tracker = nullptr;

  OverlayRig() {
    rig.run_on_thread(1, [this] {
      tracker = new SkinTracker();
      tracker->bind_buffers(reinterpret_cast<uint8_t*>(work.data()), 1, 1);
    });
    for (int r = 0; r < 120; ++r) {
      for (int c = 0; c < 160; ++c) {
        tracker->image[r * 160 + c] = static_cast<uint32_t>(c) | static_cast<uint32_t>(r) << 8 | 7u << 16 | 0x55u << 24;
      }
    }
    make_preview565(tracker->image, tracker->preview565);
    tracker->frame_ready = 1;
    g_tracker = tracker;
  }
  ~OverlayRig() {
    g_tracker = nullptr;
    rig.run_on_thread(1, [this] { delete tracker; });
  }

  void draw(RegionBox box) {
    tracker->box = box;
    rig.run_on_thread(16, [this] { draw_overlay(tracker); });
  }
  uint32_t word(int32_t index) {
    uint32_t w;
    std::memcpy(&w, rig.display().memory() + index * 4, 4);
    return w;
  }
  uint16_t half(int32_t index) {
    uint16_t h;
    std::memcpy(&h, rig.display().memory() + index * 2, 2);
    return h;
  }
};

TEST(Overlay, AnEmptyBoxDrawsTheFrameAndNoCross) {
  OverlayRig s;
  s.rig.display().set_mode(3, 512);
  s.draw({0, 0, 0, 0});
  for (int r = 0; r < 120; ++r) {
    for (int c = 0; c < 160; ++c) {
      // The frame is copied word for word, alpha included; row r of it starts
      // 512 pixels after row r - 1.
      ASSERT_EQ(s.word(r * 512 + c), s.tracker->image[r * 160 + c]) << r << "," << c;
    }
  }
  EXPECT_EQ(g_center[0], 0);
  EXPECT_EQ(g_center[1], 0);
  // Nothing outside the corner is touched.
  EXPECT_EQ(s.word(160), 0u);
  EXPECT_EQ(s.word(120 * 512), 0u);
}

struct Format {
  int32_t format;
  uint32_t cross;
  int bytes;
};

class OverlayFormats : public ::testing::TestWithParam<Format> {};

TEST_P(OverlayFormats, TheWidestBoxDrawsBothArmsThroughItsCentre) {
  const Format f = GetParam();
  OverlayRig s;
  s.rig.display().set_mode(f.format, 512);
  s.draw({1, 158, 1, 118});
  EXPECT_EQ(g_center[0], 79);
  EXPECT_EQ(g_center[1], 59);
  const auto pixel = [&](int x, int y) -> uint32_t {
    return f.bytes == 4 ? s.word(y * 512 + x) : s.half(y * 512 + x);
  };
  // Horizontal arm on row 59 from column 1 to 157; vertical arm in column 79
  // from row 1 to 117. Both stop one short of right and bottom.
  for (int x = 1; x <= 157; ++x) {
    ASSERT_EQ(pixel(x, 59), f.cross) << x;
  }
  for (int y = 1; y <= 117; ++y) {
    ASSERT_EQ(pixel(79, y), f.cross) << y;
  }
  EXPECT_NE(pixel(0, 59), f.cross);
  EXPECT_NE(pixel(158, 59), f.cross);
  EXPECT_NE(pixel(79, 0), f.cross);
  EXPECT_NE(pixel(79, 118), f.cross);
  // A pixel off the cross shows the frame in the buffer's format.
  const uint32_t source = s.tracker->image[10 * 160 + 20];
  const uint32_t r = source & 0xFF, g = (source >> 8) & 0xFF, b = (source >> 16) & 0xFF;
  switch (f.format) {
    case 0:
      EXPECT_EQ(pixel(20, 10), s.tracker->preview565[10 * 160 + 20]);
      break;
    case 1:
      EXPECT_EQ(pixel(20, 10), (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | 0x8000u);
      break;
    case 2:
      EXPECT_EQ(pixel(20, 10), (r >> 4) | (g >> 4) << 4 | (b >> 4) << 8 | 0xF000u);
      break;
    default:
      EXPECT_EQ(pixel(20, 10), source);
  }
  // A 16-bit buffer is written as 16-bit pixels: nothing past the corner.
  if (f.bytes == 2) {
    EXPECT_EQ(s.half(160), 0u);
    EXPECT_EQ(s.half(119 * 512 + 160), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, OverlayFormats,
                         ::testing::Values(Format{0, 0x00FF, 2}, Format{1, 0x801F, 2}, Format{2, 0xF00F, 2},
                                           Format{3, 0xFF0000FF, 4}),
                         [](const ::testing::TestParamInfo<Format>& param_info) {
                           return "Format" + std::to_string(param_info.param.format);
                         });

// A frame buffer whose width is odd starts every other row of the corner in
// the middle of a word, where the console would trap a word store: the 16-bit
// formats then go pixel by pixel, and draw what they draw at width 512.
TEST(Overlay, AnOddWidthDrawsThe16BitFormatsAsAnEvenOneDoes) {
  for (const int32_t format : {0, 1, 2}) {
    OverlayRig s;
    const RegionBox box = {20, 90, 10, 70};
    s.rig.display().set_mode(format, 512);
    s.draw(box);
    std::vector<uint16_t> even;
    for (int r = 0; r < 120; ++r) {
      for (int c = 0; c < 160; ++c) even.push_back(s.half(r * 512 + c));
    }
    s.rig.display().set_mode(format, 481);
    s.draw(box);
    for (int r = 0; r < 120; ++r) {
      for (int c = 0; c < 160; ++c) ASSERT_EQ(s.half(r * 481 + c), even[r * 160 + c]) << format << ": " << r << "," << c;
    }
    EXPECT_EQ(s.half(160), 0u) << format;
  }
}

// Before the tracker's first frame its buffers hold whatever the heap held,
// and while its stream is lost a picture that no longer moves: the pass waits
// for its blank as ever and draws nothing.
TEST(Overlay, WithoutAFrameReadyThePassDrawsNothing) {
  OverlayRig s;
  s.rig.display().set_mode(3, 512);
  s.tracker->frame_ready = 0;
  s.draw({1, 158, 1, 118});
  EXPECT_EQ(s.rig.calls("sceDisplayWaitVblankStart").size(), 1u);
  EXPECT_TRUE(s.rig.calls("sceDisplayGetFrameBuf").empty());
  EXPECT_EQ(s.word(0), 0u);
  EXPECT_EQ(s.word(59 * 512 + 79), 0u);
  s.tracker->frame_ready = 1;
  s.draw({1, 158, 1, 118});
  EXPECT_EQ(s.word(59 * 512 + 79), kCross8888);
}

TEST(Overlay, WithoutAFrameBufferThePassDrawsNothing) {
  OverlayRig s;
  s.rig.display().set_none();
  s.draw({1, 158, 1, 118});
  const auto calls = s.rig.calls("sceDisplayGetFrameBuf");
  ASSERT_EQ(calls.size(), 1u);
  s.rig.display().set_mode(3, 512);
  EXPECT_EQ(s.word(0), 0u);
  EXPECT_EQ(s.word(59 * 512 + 79), 0u);
}

TEST(Overlay, APassWaitsForTheVerticalBlankAfterWritingTheCacheBack) {
  OverlayRig s;
  const uint64_t writebacks = s.rig.console().dcache_writebacks();
  s.draw({0, 0, 0, 0});
  EXPECT_EQ(s.rig.console().dcache_writebacks(), writebacks + 1);
  const auto waits = s.rig.calls("sceDisplayWaitVblankStart");
  ASSERT_EQ(waits.size(), 1u);
  // The next blank after the start, at 1001/60 ms steps.
  EXPECT_EQ(waits[0]->end_us, sim::Display::next_vblank_us(waits[0]->time_us));
}

TEST(Overlay, ATrackerWithdrawnDuringTheBlankIsNotTouched) {
  OverlayRig s;
  s.rig.display().set_mode(3, 512);
  s.tracker->box = {1, 158, 1, 118};
  // The manager withdraws the tracker while the pass waits for the blank.
  s.rig.console().after(100, [] { g_tracker = nullptr; });
  s.rig.run_on_thread(16, [&s] { draw_overlay(s.tracker); });
  EXPECT_TRUE(s.rig.calls("sceDisplayGetFrameBuf").empty());
  EXPECT_EQ(s.word(59 * 512 + 79), 0u);
}

}  // namespace
