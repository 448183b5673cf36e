// The console's Motion-JPEG decoder (sceJpeg) and its state machine.
//
// Faults it can inject:
//   - delete_fail: the next N deletions fail and leave the decoder created;
//   - decode_fail: the next N decodes fail as undecodable, writing nothing.
//
// States: 0 idle, 1 initialised, 2 created. Init 0->1 (again: kJpegAlreadyInit),
// create 1->2, delete 2->1, finish 1->0; any other call in the wrong state
// returns kJpegInvalidState. Init and finish let the caller's equals run;
// create refuses only a width above 1024. Decoding checks no state but
// "finished": after a delete it still decodes at the size last created,
// before any create nothing fits. In mode 1 it refuses images other than
// 4:2:0 (kJpegUnsupportedSampling). Decoding writes the image with a row stride of
// the created width, never more than width x height pixels, with alpha 0, and
// returns (width << 16) | height. An image larger than the created size writes
// nothing; a corrupt one fails and may have written part of the image.
//
// A clip loops, so the same frames come again and again: the host decoder
// keeps up to kKeptFramesBytes of decoded frames and writes a kept frame's
// pixels when the same bytes come again for the same created size, without
// decoding them (jpeg_frame.h). The state checks and faults above come first
// as before, and a frame that fails is never kept, so the console sees the
// same results and the same bytes either way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/model/kernel/console.h"
#include "sim/model/devices/fault_counter.h"
#include "hostio/jpeg_frame.h"

namespace sim {

class MjpegDecoder : public Device {
 public:
  // About 400 frames of 160x120 (some 13 seconds of a 30 fps clip).
  static constexpr size_t kKeptFramesBytes = size_t{32} << 20;

  explicit MjpegDecoder(Console& console) : console_(console) {
    decoder_.keep_decoded_frames(kKeptFramesBytes);
  }

  int32_t init();
  int32_t finish();
  int32_t create(int32_t width, int32_t height);
  int32_t destroy();
  int32_t decode(const uint8_t* jpeg, uint32_t size_bytes, void* pixels, uint32_t mode = 0);

  int32_t state() const { return state_; }
  uint64_t decodes() const { return decodes_; }
  uint64_t failed_decodes() const { return failed_; }
  // What the last decode returned (0 before any).
  int32_t last_result() const { return last_result_; }
  // Decodes answered by the kept frames.
  uint64_t reused_decodes() const { return decoder_.reused_frames(); }

  FaultCounter delete_fail;
  FaultCounter decode_fail;

 private:
  int32_t decode_frame(const uint8_t* jpeg, uint32_t size_bytes, void* pixels, uint32_t mode);
  void give_way();

  Console& console_;

  int32_t state_ = 0;
  bool finished_ = false;  // finished since the last init
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint64_t decodes_ = 0;
  uint64_t failed_ = 0;
  int32_t last_result_ = 0;
  tizo::io::JpegFrameDecoder decoder_;
};

}  // namespace sim
