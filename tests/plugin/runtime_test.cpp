// The module's own memset, memcpy and strcmp against the C library's, at
// every alignment of source and destination and every short length, with the
// bytes around the destination untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugin/runtime.h"

namespace {

// Bytes left before each destination, so a write that strays outside it changes bytes the C
// library leaves alone and fails the comparison.
constexpr std::size_t kGuard = 8;

// Byte i is seed + 37 * i cut to a byte, so neighbouring bytes differ: seed 3 gives 3, 40, 77 and
// so on.
std::vector<unsigned char> pattern(std::size_t size, unsigned char seed) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + 37 * i);
  return bytes;
}

TEST(Runtime, FillAndCopyMatchTheCLibraryAtEveryAlignment) {
  for (std::size_t out_offset = 0; out_offset < 4; ++out_offset) {
    for (std::size_t in_offset = 0; in_offset < 4; ++in_offset) {
      for (std::size_t count = 0; count <= 40; ++count) {
        // Guards on both sides plus room for offsets up to 3: at count 40 the buffer is 60 bytes,
        // the write ends by byte 51 and the source read by byte 43.
        const std::size_t size = count + 2 * kGuard + 4;
        const auto source = pattern(size, 3);
        auto ours = pattern(size, 200);
        auto theirs = ours;
        runtime::copy_bytes(ours.data() + kGuard + out_offset, source.data() + in_offset, count);
        std::memcpy(theirs.data() + kGuard + out_offset, source.data() + in_offset, count);
        ASSERT_EQ(ours, theirs) << "copy of " << count << " at " << out_offset << "/" << in_offset;

        // The value does not fit a byte, so memset uses its low byte (0xA5 to 0xA8 here) and
        // fill_bytes must do the same; the fill lands on what the copy left, so both steps are
        // checked together.
        runtime::fill_bytes(ours.data() + kGuard + out_offset, 0x1A5 + static_cast<int>(in_offset), count);
        std::memset(theirs.data() + kGuard + out_offset, 0x1A5 + static_cast<int>(in_offset), count);
        ASSERT_EQ(ours, theirs) << "fill of " << count << " at " << out_offset;
      }
    }
  }
}

TEST(Runtime, ReturnsTheDestination) {
  unsigned char a[8] = {};
  const unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(runtime::fill_bytes(a, 0, sizeof a), a);
  EXPECT_EQ(runtime::copy_bytes(a, b, sizeof a), a);
}

TEST(Runtime, ComparesTextAsUnsignedBytesAsStrcmpDoes) {
  const struct {
    const char* a;
    const char* b;
  } pairs[] = {{"", ""}, {"a", ""}, {"", "a"}, {"camera_plugin_module", "camera_plugin_module"},
               {"camera_plugin_module", "camera_plugin_modulf"}, {"abc", "abcd"}, {"\x80", "\x7f"},
               {"\xff", "a"}, {"A", "a"}};
  // strcmp promises only the sign, so both results are cut to -1, 0 or 1; pairs such as \x80
  // against \x7f would order the other way if bytes were read as signed.
  const auto sign = [](int value) { return (value > 0) - (value < 0); };
  for (const auto& p : pairs) {
    EXPECT_EQ(sign(runtime::compare_text(p.a, p.b)), sign(std::strcmp(p.a, p.b))) << p.a << " / " << p.b;
  }
}

}  // namespace
