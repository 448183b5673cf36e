// Decoding of camera frames (baseline or progressive JPEG, Motion-JPEG frames
// with or without Huffman tables) into the console's 32-bit pixel words.
//
// Host code. The simulated console's Motion-JPEG decoder and the image
// loaders of tizo-sim both decode through JpegFrameDecoder, so a frame gives
// the same pixels wherever it is decoded. Decoding uses libjpeg-turbo's
// TurboJPEG API with its default, accurate settings (integer DCT, smooth
// chroma upsampling).
//
// Frames without a DHT segment, as USB cameras send them, decode with the
// standard Huffman tables of the JPEG standard (its Annex K): the decoder
// inserts that DHT segment in front of the first scan of every such frame, so
// no table of an earlier frame decoded with the same object is ever reused.
//
// A decoder can keep what it decoded for reuse (keep_decoded_frames), as the
// simulated console's does: a clip loops, and its frames come again.
//
// Errors are values, never exceptions. A decoder object is not thread-safe;
// use one per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hostio/kept_frames.h"

namespace tizo::io {

enum class JpegStatus : uint8_t {
  ok,
  empty,             // no bytes at all
  no_soi,            // the data does not start with the start-of-image marker FF D8
  too_large,         // wider or taller than the limits; nothing was written
  corrupt,           // anything else: broken marker segments, damaged entropy-coded
                     // data, an unsupported colour space; part may have been written
  invalid_argument,  // a null pixel pointer, a non-positive limit, a stride below max_width
};

// A short English name of the status, e.g. "no start-of-image marker".
const char* jpeg_status_text(JpegStatus status);

struct JpegDecodeResult {
  JpegStatus status = JpegStatus::invalid_argument;
  // The image's size from its frame header; 0 when the header was not reached.
  // Filled for ok and too_large, and for corrupt whenever the header was read.
  int32_t width = 0;
  int32_t height = 0;
  // What libjpeg-turbo or the marker walk reported; empty for ok.
  std::string detail;

  bool ok() const { return status == JpegStatus::ok; }
};

class JpegFrameDecoder {
 public:
  JpegFrameDecoder();
  ~JpegFrameDecoder();
  JpegFrameDecoder(const JpegFrameDecoder&) = delete;
  JpegFrameDecoder& operator=(const JpegFrameDecoder&) = delete;

  // Decodes one JPEG image.
  //
  // jpeg       the compressed image, from its FF D8 marker on. It is never
  //            modified; a frame without tables is patched in a private copy.
  // pixels     the destination: 32-bit words with R in bits 0-7, G in 8-15,
  //            B in 16-23 and alpha (bits 24-31) 0, which is the console's
  //            decoded-frame format. Row r of the image starts at
  //            pixels + r * stride_px. Only the image's own width x height
  //            pixels are written, and only when the image fits the limits.
  // stride_px  the distance between rows of pixels, in pixels (not bytes);
  //            at least max_width.
  // max_width, max_height
  //            the largest image, in pixels, that the buffer holds. A larger
  //            image fails with too_large before anything is written; the
  //            result still reports its size. A smaller one decodes into the
  //            top-left corner.
  //
  // On ok, width and height give the decoded image's size. On corrupt the
  // destination may hold part of an image (alpha still 0).
  JpegDecodeResult decode(std::span<const uint8_t> jpeg, uint32_t* pixels, int32_t stride_px, int32_t max_width,
                          int32_t max_height);

  // From now on keeps decoded frames, within budget_bytes (kept_frames.h),
  // and gives a frame whose bytes and limits equal a kept one's the kept
  // pixels instead of decoding it again. decode() then returns and writes
  // exactly what it would without the store:
  // - Only a frame that decoded ok is kept, and only one whose pixels cannot
  //   depend on tables an earlier frame left in the decoder (see
  //   stands_alone in the .cpp). Any other frame, a failing one above all,
  //   decodes in full every time.
  // - A kept frame still has its header read, as decoding it starts with,
  //   which puts its tables into the TurboJPEG handle as decoding would: a
  //   later frame that leans on an earlier frame's tables decodes as without
  //   the store.
  // - Its pixels are the image's width x height pixels a decode writes, and
  //   nothing beyond them.
  void keep_decoded_frames(size_t budget_bytes);

  // How many decodes the store answered, and the store (null before
  // keep_decoded_frames).
  uint64_t reused_frames() const { return reused_; }
  const KeptFrames* kept_frames() const { return kept_.get(); }

 private:
  void reset_handle();

  void* handle_ = nullptr;        // tjhandle, created on first use
  std::vector<uint8_t> patched_;  // a table-less frame with the standard DHT inserted
  std::unique_ptr<KeptFrames> kept_;
  uint64_t reused_ = 0;
};

// The DHT segment (marker included) with the four standard Huffman tables:
// luminance DC and AC as table 0, chrominance DC and AC as table 1.
std::span<const uint8_t> standard_dht_segment();

}  // namespace tizo::io
