// Decoded JPEG frames kept for reuse: a least-recently-used store keyed by a
// frame's compressed bytes and the limits it was decoded under, within a
// budget of bytes.
//
// Host code, used by JpegFrameDecoder (jpeg_frame.h), which decides what may
// be kept. A key matches only when every byte and every limit is equal: the
// hash only picks the candidates, so a frame that differs in one byte from a
// kept one never finds it. The budget counts each kept frame's compressed
// bytes, its pixels and kEntryBytes of bookkeeping; keeping a frame first
// drops the least recently used ones until it fits, and a frame larger than
// the whole budget is not kept. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <span>
#include <unordered_map>
#include <vector>

namespace tizo::io {

// The destination a frame was decoded for, as JpegFrameDecoder::decode takes it.
struct DecodeLimits {
  int32_t stride_px = 0;
  int32_t max_width = 0;
  int32_t max_height = 0;

  bool operator==(const DecodeLimits&) const = default;
};

class KeptFrames {
 public:
  // An estimate of what one kept frame costs beyond its bytes and pixels: the
  // entry, its list node and its index node.
  static constexpr size_t kEntryBytes = 256;

  explicit KeptFrames(size_t budget_bytes) : budget_bytes_(budget_bytes) {}

  struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // width x height, rows packed
  };

  // The kept frame for exactly these bytes and limits, now the most recently
  // used one, or null. The pointer lives until the next call to keep().
  const Frame* find(std::span<const uint8_t> jpeg, const DecodeLimits& limits);

  // Keeps a copy of the image of width x height pixels at `pixels`, rows
  // stride_px apart, as the decoding of these bytes under these limits. The
  // caller has looked the key up and found nothing.
  void keep(std::span<const uint8_t> jpeg, const DecodeLimits& limits, int32_t width, int32_t height,
            const uint32_t* pixels);

  size_t count() const { return entries_.size(); }
  size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    size_t hash;
    std::vector<uint8_t> jpeg;
    DecodeLimits limits;
    Frame frame;
  };
  using Entries = std::list<Entry>;  // most recently used first

  static size_t cost_of(size_t jpeg_bytes, size_t pixels) {
    return jpeg_bytes + pixels * sizeof(uint32_t) + kEntryBytes;
  }
  void drop_oldest();

  size_t budget_bytes_;
  size_t bytes_ = 0;
  Entries entries_;
  std::unordered_multimap<size_t, Entries::iterator> index_;
};

}  // namespace tizo::io
