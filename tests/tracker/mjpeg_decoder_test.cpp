// The simulated console's decoder with its kept frames: a repeated frame is
// answered from them, but every state check and injected fault still comes
// first, exactly as for a frame seen for the first time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/errors.h"
#include "tests/support/sim_rig.h"

namespace {

constexpr uint32_t kCanary = 0x5AA5C33Cu;

TEST(MjpegDecoderTest, AKeptFrameStillMeetsTheStateChecksAndFaults) {
  test_support::SimRig rig;
  sim::MjpegDecoder& decoder = rig.decoder();
  const std::span<const uint8_t> frame = rig.source().frame(0);
  std::vector<uint32_t> pixels(160 * 128, kCanary);
  auto decode = [&](uint32_t size_bytes = 0) {
    std::fill(pixels.begin(), pixels.end(), kCanary);
    return decoder.decode(frame.data(), size_bytes != 0 ? size_bytes : static_cast<uint32_t>(frame.size()),
                          pixels.data());
  };
  auto untouched = [&] { return std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == kCanary; }); };

  ASSERT_EQ(decoder.init(), 0);
  EXPECT_EQ(decode(), psp_error::kJpegTooLarge);  // initialised, nothing created: 0 x 0
  EXPECT_TRUE(untouched());
  ASSERT_EQ(decoder.create(160, 128), 0);
  ASSERT_EQ(decode(), 160 << 16 | 120);
  const std::vector<uint32_t> decoded = pixels;
  ASSERT_EQ(decode(), 160 << 16 | 120);
  EXPECT_EQ(decoder.reused_decodes(), 1u);
  EXPECT_EQ(pixels, decoded);  // rows 120..127 untouched both times

  decoder.decode_fail.arm(1);
  EXPECT_EQ(decode(), psp_error::kJpegUndecodable);
  EXPECT_TRUE(untouched());
  EXPECT_EQ(decode(static_cast<uint32_t>(frame.size() / 2)), psp_error::kJpegUndecodable);  // cut short
  EXPECT_EQ(decoder.failed_decodes(), 3u);  // with the one before any create

  // As the console does, a deleted decoder still decodes at its last size.
  ASSERT_EQ(decoder.destroy(), 0);
  EXPECT_EQ(decode(), 160 << 16 | 120);
  EXPECT_EQ(pixels, decoded);
  ASSERT_EQ(decoder.finish(), 0);
  EXPECT_EQ(decode(), psp_error::kJpegFinished);
  EXPECT_TRUE(untouched());
  ASSERT_EQ(decoder.init(), 0);

  // Created smaller than the frame: refused, whatever was kept for 160 x 128.
  ASSERT_EQ(decoder.create(80, 60), 0);
  EXPECT_EQ(decode(), psp_error::kJpegTooLarge);
  EXPECT_TRUE(untouched());
  EXPECT_EQ(decoder.reused_decodes(), 2u);
}

}  // namespace
