// A decoder that keeps decoded frames (JpegFrameDecoder::keep_decoded_frames)
// against one that decodes every frame: the same results and the same bytes in
// the destination, call after call, for looping frames, damaged repeats of a
// kept frame and a frame that leans on an earlier frame's tables; and the
// store's budget.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hostio/jpeg_frame.h"

namespace {

using tizo::io::JpegDecodeResult;
using tizo::io::JpegFrameDecoder;
using tizo::io::JpegStatus;

using Jpeg = std::vector<uint8_t>;

// A 4:2:2 frame of a pattern that depends on seed, as TurboJPEG writes it
// (with DQT and DHT segments).
Jpeg compress(int width, int height, int quality, uint32_t seed) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(((i / 7 + seed) * 2654435761u) >> 13);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_422, quality, 0);
  Jpeg jpeg;
  if (rc == 0) jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

// The frame without its marker segments of one kind before the scan: without
// DHT it is a camera's table-less frame, without DQT it needs the
// quantisation tables of an earlier frame.
Jpeg without_segments(const Jpeg& jpeg, uint8_t marker) {
  Jpeg out(jpeg.begin(), jpeg.begin() + 2);
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos + 1] != 0xDA) {
    const size_t end = pos + 2 + (size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3]);
    if (jpeg[pos + 1] != marker)
      out.insert(out.end(), jpeg.begin() + static_cast<long>(pos), jpeg.begin() + static_cast<long>(end));
    pos = end;
  }
  out.insert(out.end(), jpeg.begin() + static_cast<long>(pos), jpeg.end());
  return out;
}

// The console's decoder is created for 160 x 128 and decodes 160 x 120
// frames, so rows 120..127 show any write past the image.
struct Limits {
  int stride = 160, width = 160, height = 128;
};

// Two decoders, one keeping frames, each with its own destination that keeps
// what earlier calls left there, fed the same calls.
class Pair {
 public:
  explicit Pair(size_t budget_bytes = size_t{32} << 20) { keeping_.keep_decoded_frames(budget_bytes); }

  // Decodes with both and checks that results and destinations agree;
  // returns the result.
  JpegDecodeResult decode(const Jpeg& jpeg, const std::string& what, Limits limits = {}) {
    const size_t size = static_cast<size_t>(limits.stride) * limits.height;
    if (plain_pixels_.size() != size) {
      plain_pixels_.assign(size, 0xA5C3E1F7u);
      kept_pixels_ = plain_pixels_;
    }
    const JpegDecodeResult want = plain_.decode(jpeg, plain_pixels_.data(), limits.stride, limits.width, limits.height);
    const JpegDecodeResult got = keeping_.decode(jpeg, kept_pixels_.data(), limits.stride, limits.width, limits.height);
    EXPECT_EQ(got.status, want.status) << what;
    EXPECT_EQ(got.width, want.width) << what;
    EXPECT_EQ(got.height, want.height) << what;
    EXPECT_EQ(got.detail, want.detail) << what;
    EXPECT_TRUE(kept_pixels_ == plain_pixels_) << what << ": the destinations differ";
    return want;
  }

  const JpegFrameDecoder& keeping() const { return keeping_; }

 private:
  JpegFrameDecoder plain_, keeping_;
  std::vector<uint32_t> plain_pixels_, kept_pixels_;
};

TEST(KeptFramesTest, LoopingFramesAreReusedWithTheBytesOfADecode) {
  const Jpeg camera = without_segments(compress(160, 120, 85, 1), 0xC4);
  const Jpeg own_tables = compress(160, 120, 60, 2);
  const Jpeg small = without_segments(compress(80, 60, 90, 3), 0xC4);
  Pair pair;
  for (int loop = 0; loop < 3; ++loop) {
    for (const Jpeg* frame : {&camera, &own_tables, &small}) {
      EXPECT_TRUE(pair.decode(*frame, "loop " + std::to_string(loop)).ok());
    }
  }
  EXPECT_EQ(pair.keeping().reused_frames(), 6u);
  ASSERT_NE(pair.keeping().kept_frames(), nullptr);
  EXPECT_EQ(pair.keeping().kept_frames()->count(), 3u);

  // The same bytes for a destination of another shape are a new frame.
  EXPECT_TRUE(pair.decode(camera, "wider stride", {200, 160, 120}).ok());
  EXPECT_TRUE(pair.decode(camera, "wider stride again", {200, 160, 120}).ok());
  EXPECT_EQ(pair.keeping().reused_frames(), 7u);
}

TEST(KeptFramesTest, DamagedRepeatsOfAKeptFrameDecodeAsWithoutTheStore) {
  const Jpeg frame = without_segments(compress(160, 120, 85, 4), 0xC4);
  // What the camera's faults make of a frame, and some more.
  Jpeg garbled = frame;
  for (size_t i = garbled.size() / 2; i < garbled.size(); ++i) garbled[i] ^= 0x5A;
  const Jpeg truncated(frame.begin(), frame.begin() + static_cast<long>(frame.size() / 2));
  Jpeg oversized = frame;
  oversized.resize(frame.size() + 1024, 0);
  Jpeg one_bit = frame;
  one_bit[frame.size() - 40] ^= 0x01;
  Jpeg no_end = frame;
  no_end.resize(frame.size() - 2);
  Jpeg bad_header = frame;
  const uint8_t sof[] = {0xFF, 0xC0};
  *(std::search(bad_header.begin(), bad_header.end(), std::begin(sof), std::end(sof)) + 4) = 3;

  Pair pair;
  ASSERT_TRUE(pair.decode(frame, "first").ok());
  ASSERT_TRUE(pair.decode(frame, "kept").ok());
  ASSERT_EQ(pair.keeping().reused_frames(), 1u);
  struct Case {
    const char* name;
    const Jpeg& data;
    Limits limits;
    bool decodes;
  };
  const Case cases[] = {
      {"garbled second half", garbled, {}, false},         {"cut in half", truncated, {}, false},
      {"zeros after the end", oversized, {}, true},        {"one bit flipped in the scan", one_bit, {}, true},
      {"no end-of-image marker", no_end, {}, false},       {"impossible frame header", bad_header, {}, false},
      {"smaller destination", frame, {80, 80, 60}, false},
  };
  for (const Case& c : cases) {
    uint64_t reused = pair.keeping().reused_frames();
    const JpegDecodeResult first = pair.decode(c.data, c.name, c.limits);
    EXPECT_EQ(first.ok(), c.decodes) << c.name << ": " << first.detail;
    EXPECT_EQ(pair.keeping().reused_frames(), reused) << c.name << ": new bytes came from the store";
    // The same damaged bytes again: only a frame that decoded (a flipped
    // bit can leave a valid scan) may come from the store, under its own
    // bytes.
    const JpegDecodeResult again = pair.decode(c.data, std::string(c.name) + ", again", c.limits);
    EXPECT_EQ(pair.keeping().reused_frames(), reused + (first.ok() ? 1 : 0)) << c.name;
    EXPECT_EQ(again.status, first.status) << c.name;
    reused = pair.keeping().reused_frames();
    EXPECT_TRUE(pair.decode(frame, std::string("the frame after ") + c.name).ok());
    EXPECT_EQ(pair.keeping().reused_frames(), reused + 1) << c.name;
  }
}

// libjpeg keeps the tables of the frames it read; a frame without its own
// quantisation tables decodes with the last ones read. Reusing a kept frame
// must leave those tables as decoding it would.
TEST(KeptFramesTest, AFrameLeaningOnEarlierTablesDecodesAsWithoutTheStore) {
  const Jpeg fine = compress(160, 120, 95, 5);
  const Jpeg coarse = compress(160, 120, 30, 5);
  const Jpeg leaning = without_segments(fine, 0xDB);
  {
    // The fixture shows the trap: the last tables read decide the pixels.
    JpegFrameDecoder a, b;
    std::vector<uint32_t> after_fine(160 * 120), after_coarse(160 * 120);
    ASSERT_TRUE(a.decode(fine, after_fine.data(), 160, 160, 120).ok());
    ASSERT_TRUE(a.decode(leaning, after_fine.data(), 160, 160, 120).ok());
    ASSERT_TRUE(b.decode(coarse, after_coarse.data(), 160, 160, 120).ok());
    ASSERT_TRUE(b.decode(leaning, after_coarse.data(), 160, 160, 120).ok());
    ASSERT_NE(after_fine, after_coarse);
  }
  Pair pair;
  for (const Jpeg* frame : {&fine, &coarse, &fine, &leaning, &coarse, &leaning, &fine, &leaning}) {
    EXPECT_TRUE(pair.decode(*frame, "frame of " + std::to_string(frame->size()) + " bytes").ok());
  }
  // fine and coarse come from the store when they repeat; the leaning frame
  // is never kept.
  EXPECT_EQ(pair.keeping().reused_frames(), 3u);
}

TEST(KeptFramesTest, TheStoreStaysWithinItsBudgetDroppingTheLeastRecentlyUsed) {
  std::vector<Jpeg> frames;
  for (uint32_t seed = 0; seed < 8; ++seed) frames.push_back(without_segments(compress(160, 120, 85, 10 + seed), 0xC4));
  size_t largest = 0;
  for (const Jpeg& f : frames) largest = std::max(largest, f.size());
  const size_t one_frame = largest + 160 * 120 * 4 + tizo::io::KeptFrames::kEntryBytes;
  const size_t budget = 3 * one_frame;
  Pair pair(budget);
  const tizo::io::KeptFrames& kept = *pair.keeping().kept_frames();
  for (const Jpeg& f : frames) {
    pair.decode(f, "a new frame");
    EXPECT_LE(kept.bytes(), budget);
    EXPECT_LE(kept.count(), 3u);
  }
  EXPECT_EQ(kept.count(), 3u);  // 5, 6 and 7
  auto reused_by = [&](const Jpeg& f) {
    const uint64_t before = pair.keeping().reused_frames();
    pair.decode(f, "a repeat");
    EXPECT_LE(kept.bytes(), budget);
    return pair.keeping().reused_frames() - before;
  };
  EXPECT_EQ(reused_by(frames[5]), 1u);  // now the most recently used
  EXPECT_EQ(reused_by(frames[0]), 0u);  // dropped long ago; kept again in place of 6
  EXPECT_EQ(reused_by(frames[5]), 1u);
  EXPECT_EQ(reused_by(frames[6]), 0u);

  // A budget below one frame keeps nothing.
  Pair tiny(one_frame / 2);
  tiny.decode(frames[0], "too large to keep");
  tiny.decode(frames[0], "too large to keep, again");
  EXPECT_EQ(tiny.keeping().reused_frames(), 0u);
  EXPECT_EQ(tiny.keeping().kept_frames()->count(), 0u);
}

}  // namespace
