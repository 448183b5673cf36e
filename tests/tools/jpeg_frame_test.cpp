// JPEG frame decoding: the standard tables for table-less camera frames, no
// reuse of an earlier frame's tables, the size limit, the stride, and the
// distinct failures.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hostio/jpeg_frame.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using tizo::io::JpegFrameDecoder;
using tizo::io::JpegStatus;

const fs::path kData = TIZO_DATA_DIR;

// Returns the sorted ".jpg" paths in dir, or an empty list when the folder does not exist, so a
// test can skip instead of failing when the sample data is absent; the extension check is exact,
// so ".jpeg" or ".JPG" files are left out.
std::vector<fs::path> frames_in(const fs::path& dir) {
  std::vector<fs::path> frames;
  if (fs::is_directory(dir)) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() == ".jpg") frames.push_back(entry.path());
    }
  }
  std::sort(frames.begin(), frames.end());
  return frames;
}

// Walks the marker segments that follow the two SOI bytes and reports whether one with the wanted
// marker comes before the first scan (0xDA); it also gives up with false when a position does not
// start with 0xFF or fewer than four bytes remain.
bool has_marker_before_scan(const std::vector<uint8_t>& jpeg, uint8_t wanted) {
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const uint8_t marker = jpeg[pos + 1];
    if (marker == wanted) return true;
    if (marker == 0xDA) return false;
    // The segment length is big-endian and counts its own two bytes but not the marker, so a DQT
    // at offset 2 with length 0x0043 puts the next marker at 2 + 2 + 67 = 71.
    pos += 2 + (size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3]);
  }
  return false;
}

// Compresses a test pattern with TurboJPEG: 4:2:2 like the cameras.
std::vector<uint8_t> compress(int width, int height, int flags) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  // Deterministic pseudo-random bytes from a multiplicative hash of the index, so every call with
  // the same size gives the same image and the same JPEG.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means rows are packed at width * 3 bytes; a failed compression leaves the result
  // empty, which the callers that check it treat as a setup failure.
  const int rc = tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_422, 90, flags);
  std::vector<uint8_t> jpeg;
  if (rc == 0) jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

// The decoder's result together with the destination it wrote into, so a test can inspect both the
// status and every pixel.
struct Decoded {
  tizo::io::JpegDecodeResult result;
  std::vector<uint32_t> pixels;
};

Decoded decode(JpegFrameDecoder& decoder, const std::vector<uint8_t>& jpeg, int stride = 160, int max_w = 160,
               int max_h = 120) {
  Decoded d;
  // Every pixel starts as the 0xDEADBEEF sentinel, so any pixel the decoder leaves alone still
  // holds it, including the padding between the image width and the stride.
  d.pixels.assign(static_cast<size_t>(stride) * max_h, 0xDEADBEEFu);
  d.result = decoder.decode(jpeg, d.pixels.data(), stride, max_w, max_h);
  return d;
}

// What libjpeg-turbo itself makes of a table-less frame on a handle that has
// never seen tables: it falls back to the standard ones.
std::vector<uint32_t> decode_on_fresh_handle(const std::vector<uint8_t>& jpeg) {
  // The return code of tjDecompress2 is ignored; a failed decode leaves zeros, which then cannot
  // match the decoder's output.
  std::vector<uint32_t> pixels(160 * 120, 0);
  tjhandle handle = tjInitDecompress();
  tjDecompress2(handle, jpeg.data(), jpeg.size(), reinterpret_cast<unsigned char*>(pixels.data()), 160, 0, 120,
                TJPF_RGBX, 0);
  tjDestroy(handle);
  // The fourth channel of TJPF_RGBX is padding, so only the colour bits of each 32-bit pixel are
  // compared; the decoder under test is separately required to leave those top bits zero.
  for (auto& p : pixels) p &= 0x00FFFFFFu;
  return pixels;
}

// Huffman tables by class and id from every DHT segment before the first scan.
std::map<int, std::vector<uint8_t>> huffman_tables(const std::vector<uint8_t>& jpeg, size_t start) {
  // A DHT segment can hold several tables back to back; each starts with a byte that combines
  // class and id and is used as the key, followed by 16 code-length counts and then that many
  // symbol values.
  std::map<int, std::vector<uint8_t>> tables;
  size_t pos = start;
  // Begins at start, which is 2 for a whole file (after SOI) and 0 for a bare segment, and stops
  // at the first scan or at bytes that are not a marker.
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
    const size_t length = size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3];
    if (jpeg[pos + 1] == 0xC4) {
      size_t t = pos + 4;
      while (t < pos + 2 + length) {
        const int key = jpeg[t];
        size_t count = 0;
        for (int i = 1; i <= 16; ++i) count += jpeg[t + static_cast<size_t>(i)];
        // Stores the counts and values without the key byte; a DC table with 12 symbols occupies 1
        // + 16 + 12 = 29 bytes. A later table with the same key replaces the earlier one.
        tables[key].assign(jpeg.begin() + static_cast<long>(t + 1), jpeg.begin() + static_cast<long>(t + 17 + count));
        t += 17 + count;
      }
    }
    pos += 2 + length;
  }
  return tables;
}

TEST(StandardDhtTest, MatchesTheTablesLibjpegEncodesWith) {
  // libjpeg encodes baseline images with the standard tables unless told to
  // optimise them, so its output is an independent copy of them.
  const std::vector<uint8_t> jpeg = compress(160, 120, 0);
  ASSERT_FALSE(jpeg.empty());
  const auto expected = huffman_tables(jpeg, 2);
  // A baseline 4:2:2 image carries four tables: DC and AC for luma and for chroma.
  ASSERT_EQ(expected.size(), 4u);
  const auto segment = tizo::io::standard_dht_segment();
  const std::vector<uint8_t> ours(segment.begin(), segment.end());
  EXPECT_EQ(huffman_tables(ours, 0), expected);
}

TEST(JpegFrameTest, TablelessFramesDecodeWithStandardTables) {
  std::vector<fs::path> frames = frames_in(kData / "camera");
  const std::vector<fs::path> astronaut = frames_in(kData / "astronaut");
  frames.insert(frames.end(), astronaut.begin(), astronaut.end());
  if (frames.empty()) GTEST_SKIP() << "no sample frames; run scripts/setup";
  JpegFrameDecoder decoder;
  for (const fs::path& path : frames) {
    const std::vector<uint8_t> jpeg = tizo::test::file_bytes(path);
    // A frame with its own DHT would never need the standard tables, so it could not show the
    // fallback this test relies on.
    ASSERT_FALSE(has_marker_before_scan(jpeg, 0xC4)) << path << " carries its own tables";
    const Decoded d = decode(decoder, jpeg);
    ASSERT_EQ(d.result.status, JpegStatus::ok) << path << ": " << d.result.detail;
    ASSERT_EQ(d.result.width, 160);
    ASSERT_EQ(d.result.height, 120);
    // The reference is a decode on a fresh libjpeg-turbo handle, which falls back to the standard
    // tables when a frame has none.
    ASSERT_EQ(d.pixels, decode_on_fresh_handle(jpeg)) << path;
  }
}

TEST(JpegFrameTest, EarlierTablesNeverLeakIntoATablelessFrame) {
  const fs::path path = kData / "camera" / "frame-001.jpg";
  if (!fs::exists(path)) GTEST_SKIP() << "no sample frames; run scripts/setup";
  const std::vector<uint8_t> camera = tizo::test::file_bytes(path);
  // Progressive images carry optimised tables of their own.
  const std::vector<uint8_t> own_tables = compress(160, 120, TJFLAG_PROGRESSIVE);
  ASSERT_TRUE(has_marker_before_scan(own_tables, 0xC4));

  // The trap this guards against: a bare TurboJPEG handle keeps the last
  // tables it saw and decodes the table-less frame with them.
  {
    tjhandle bare = tjInitDecompress();
    std::vector<uint32_t> scratch(160 * 120);
    tjDecompress2(bare, own_tables.data(), own_tables.size(), reinterpret_cast<unsigned char*>(scratch.data()), 160,
                  0, 120, TJPF_RGBX, 0);
    const int rc = tjDecompress2(bare, camera.data(), camera.size(), reinterpret_cast<unsigned char*>(scratch.data()),
                                 160, 0, 120, TJPF_RGBX, 0);
    for (auto& p : scratch) p &= 0x00FFFFFFu;
    tjDestroy(bare);
    // If the bare handle neither failed nor went wrong, the later comparison would pass even with
    // no protection, so the test stops here instead.
    ASSERT_TRUE(rc != 0 || scratch != decode_on_fresh_handle(camera)) << "the fixture no longer shows the trap";
  }

  JpegFrameDecoder decoder;
  const Decoded first = decode(decoder, camera);
  ASSERT_EQ(first.result.status, JpegStatus::ok) << first.result.detail;
  // Decoding a frame that brings its own tables between the two camera decodes is the step that
  // would change the pixels if tables were carried over.
  ASSERT_EQ(decode(decoder, own_tables).result.status, JpegStatus::ok);
  const Decoded again = decode(decoder, camera);
  ASSERT_EQ(again.result.status, JpegStatus::ok) << again.result.detail;
  EXPECT_EQ(again.pixels, first.pixels);
  // The frame fills the whole 160x120 buffer, so no sentinel survives and every padding byte must
  // be zero.
  EXPECT_TRUE(std::all_of(first.pixels.begin(), first.pixels.end(), [](uint32_t p) { return p >> 24 == 0; }));
}

TEST(JpegFrameTest, LargerImageWritesNothing) {
  const std::vector<uint8_t> jpeg = compress(320, 240, 0);
  JpegFrameDecoder decoder;
  // Each pair of limits falls short of 320x240 in at least one dimension, even if only by one
  // pixel.
  for (auto [max_w, max_h] : {std::pair{160, 120}, std::pair{319, 240}, std::pair{320, 239}}) {
    const Decoded d = decode(decoder, jpeg, 320, max_w, max_h);
    EXPECT_EQ(d.result.status, JpegStatus::too_large);
    EXPECT_EQ(d.result.width, 320);
    EXPECT_EQ(d.result.height, 240);
    // A frame that is too large still reports its true size, but no pixel of the destination may
    // change.
    EXPECT_TRUE(std::all_of(d.pixels.begin(), d.pixels.end(), [](uint32_t p) { return p == 0xDEADBEEFu; }));
  }
  EXPECT_EQ(decode(decoder, jpeg, 320, 320, 240).result.status, JpegStatus::ok);
}

TEST(JpegFrameTest, WritesOnlyTheImageAtTheGivenStride) {
  const std::vector<uint8_t> small = compress(80, 60, 0);
  JpegFrameDecoder decoder;
  const Decoded at_frame = decode(decoder, small, 160, 160, 120);
  ASSERT_EQ(at_frame.result.status, JpegStatus::ok);
  EXPECT_EQ(at_frame.result.width, 80);
  EXPECT_EQ(at_frame.result.height, 60);
  // The same 80x60 image at a stride of 200: the reported size is the image's own, not the limits.
  const Decoded wide = decode(decoder, small, 200, 160, 120);
  ASSERT_EQ(wide.result.status, JpegStatus::ok);
  for (int r = 0; r < 120; ++r) {
    for (int c = 0; c < 200; ++c) {
      const uint32_t p = wide.pixels[static_cast<size_t>(r * 200 + c)];
      // Only the top-left 80x60 area may be written, with the same pixels as at stride 160;
      // padding columns and rows past 60 keep the sentinel.
      if (r < 60 && c < 80) {
        ASSERT_EQ(p, at_frame.pixels[static_cast<size_t>(r * 160 + c)]) << r << "," << c;
        ASSERT_EQ(p >> 24, 0u);
      } else {
        ASSERT_EQ(p, 0xDEADBEEFu) << r << "," << c;
      }
    }
  }
}

TEST(JpegFrameTest, FailuresAreDistinct) {
  const std::vector<uint8_t> good = compress(160, 120, 0);
  // A DQT segment whose length claims 0x4000 bytes when only one byte follows.
  std::vector<uint8_t> bad_length = {0xFF, 0xD8, 0xFF, 0xDB, 0x40, 0x00, 0x01};
  // Two thirds of the file ends inside the entropy-coded scan, because the headers are only a
  // small part of the file.
  std::vector<uint8_t> cut_scan(good.begin(), good.begin() + static_cast<long>(good.size() * 2 / 3));
  std::vector<uint8_t> damaged_header = good;
  // The frame header's precision byte follows FF C0 and its length.
  const uint8_t sof_marker[] = {0xFF, 0xC0};
  // In the SOF0 segment, FF C0 is followed by two length bytes, so the sample precision is at
  // offset 4.
  const auto sof =
      std::search(damaged_header.begin(), damaged_header.end(), std::begin(sof_marker), std::end(sof_marker));
  ASSERT_NE(sof, damaged_header.end());
  *(sof + 4) = 3;  // 3-bit samples do not exist

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    JpegStatus status;
  };
  // The cases map to statuses as follows: no bytes give empty, bytes not starting with FF D8 give
  // no_soi, and anything that starts with SOI but cannot be decoded gives corrupt.
  const Case cases[] = {
      {"empty", {}, JpegStatus::empty},
      {"one byte", {0xFF}, JpegStatus::no_soi},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, JpegStatus::no_soi},
      {"PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, JpegStatus::no_soi},
      {"SOI only", {0xFF, 0xD8}, JpegStatus::corrupt},
      {"SOI then EOI", {0xFF, 0xD8, 0xFF, 0xD9}, JpegStatus::corrupt},
      {"garbage after SOI", {0xFF, 0xD8, 0x12, 0x34, 0x56}, JpegStatus::corrupt},
      {"segment past the end", bad_length, JpegStatus::corrupt},
      {"scan cut short", cut_scan, JpegStatus::corrupt},
      {"impossible frame header", damaged_header, JpegStatus::corrupt},
  };
  JpegFrameDecoder decoder;
  for (const Case& c : cases) {
    const Decoded d = decode(decoder, c.data);
    EXPECT_EQ(d.result.status, c.status) << c.name << ": " << d.result.detail;
    if (c.status == JpegStatus::corrupt) {
      EXPECT_FALSE(d.result.detail.empty()) << c.name;
    }
    // One bad frame never spoils the next good one.
    EXPECT_EQ(decode(decoder, good).result.status, JpegStatus::ok) << "after " << c.name;
  }

  std::vector<uint32_t> pixels(160 * 120);
  // Invalid arguments tested: a null destination, a stride narrower than max_w, and a zero maximum
  // width.
  EXPECT_EQ(decoder.decode(good, nullptr, 160, 160, 120).status, JpegStatus::invalid_argument);
  EXPECT_EQ(decoder.decode(good, pixels.data(), 159, 160, 120).status, JpegStatus::invalid_argument);
  EXPECT_EQ(decoder.decode(good, pixels.data(), 160, 0, 120).status, JpegStatus::invalid_argument);
}

}  // namespace
