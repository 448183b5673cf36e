#include "sim/model/devices/mjpeg_decoder.h"

#include "platform/errors.h"
#include "platform/jpeg.h"
#include "sim/model/kernel/call.h"

namespace sim {

// The faults the decoder can inject.
constexpr EventKind kEvents[] = {
    counted_fault<MjpegDecoder, &MjpegDecoder::decode_fail>("decode-fail", "the next N decodes fail as undecodable, writing nothing", 5),
    counted_fault<MjpegDecoder, &MjpegDecoder::delete_fail>("delete-fail", "the next N decoder deletions fail, leaving it created", 2),
};

std::span<const EventKind> decoder_events() { return kEvents; }

namespace {
constexpr int32_t kIdle = 0;
constexpr int32_t kInitialised = 1;
constexpr int32_t kCreated = 2;
constexpr int32_t kMaxWidth = 1024;
// The decode mode in which the console was recorded refusing 4:2:2 and
// grayscale images; the camera path decodes in mode 0.
constexpr uint32_t kModeRecordedSampling = 1;
}  // namespace

int32_t MjpegDecoder::init() {
  if (state_ != kIdle) {
    return psp_error::kJpegAlreadyInit;
  }
  state_ = kInitialised;
  finished_ = false;
  give_way();
  return 0;
}

int32_t MjpegDecoder::finish() {
  if (state_ != kInitialised) {
    return psp_error::kJpegInvalidState;
  }
  state_ = kIdle;
  finished_ = true;
  give_way();
  return 0;
}

void MjpegDecoder::give_way() {
  // The console's init and finish talk to the media engine and let threads
  // of the caller's own priority run; how long they take is not known.
  if (console_.scheduler().current() != nullptr) {
    console_.sleep_for(0);
  }
}

int32_t MjpegDecoder::create(int32_t width, int32_t height) {
  if (state_ != kInitialised) {
    return psp_error::kJpegInvalidState;
  }
  // Only the width is checked, as a signed number; a size too small for
  // every image is refused by decode.
  if (width > kMaxWidth) {
    return psp_error::kJpegTooLarge;
  }
  width_ = width;
  height_ = height;
  state_ = kCreated;
  return 0;
}

int32_t MjpegDecoder::destroy() {
  if (state_ != kCreated) {
    return psp_error::kJpegInvalidState;
  }
  if (delete_fail.take()) {
    return psp_error::kJpegInvalidState;
  }
  state_ = kInitialised;
  return 0;
}

int32_t MjpegDecoder::decode(const uint8_t* jpeg, uint32_t size_bytes, void* pixels, uint32_t mode) {
  last_result_ = decode_frame(jpeg, size_bytes, pixels, mode);
  return last_result_;
}

namespace {

// The luma sampling factors (H << 4 | V) of a three-component image, or 0
// for any other (a grayscale image, no frame header before the scan).
uint8_t luma_sampling(const uint8_t* jpeg, uint32_t size_bytes) {
  uint32_t at = 2;
  while (at + 4 <= size_bytes && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    const uint32_t length = uint32_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    const bool frame_header = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                              marker != 0xC8 && marker != 0xCC;
    if (frame_header) {
      return at + 11 < size_bytes && jpeg[at + 9] == 3 ? jpeg[at + 11] : 0;
    }
    if (marker == 0xDA) {
      return 0;
    }
    at += 2 + length;
  }
  return 0;
}

}  // namespace

int32_t MjpegDecoder::decode_frame(const uint8_t* jpeg, uint32_t size_bytes, void* pixels,
                                   uint32_t mode) {
  // The order of these checks is the console's (recorded). Between delete
  // and finish it still decodes at the size last created; before any create
  // that size is 0 x 0, which no image fits.
  if (state_ == kIdle && finished_) {
    return psp_error::kJpegFinished;
  }
  if (size_bytes > console_.config().user_partition_bytes) {
    return psp_error::kJpegInputTooLarge;
  }
  if (pixels == nullptr) {
    return psp_error::kJpegNoOutput;
  }
  ++decodes_;
  if (jpeg == nullptr || (size_bytes > 0 && (size_bytes < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8))) {
    ++failed_;
    return psp_error::kJpegNoSoi;
  }
  if (size_bytes == 0 || decode_fail.take()) {
    ++failed_;
    return psp_error::kJpegUndecodable;
  }
  if (width_ <= 0 || height_ <= 0) {
    ++failed_;
    return psp_error::kJpegTooLarge;
  }
  // Recorded for mode 1 only: a 4:2:2 or grayscale image is refused there.
  if (mode == kModeRecordedSampling && luma_sampling(jpeg, size_bytes) != 0x22) {
    ++failed_;
    return psp_error::kJpegUnsupportedSampling;
  }
  using tizo::io::JpegStatus;
  const tizo::io::JpegDecodeResult result =
      decoder_.decode({jpeg, size_bytes}, static_cast<uint32_t*>(pixels), width_, width_, height_);
  switch (result.status) {
    case JpegStatus::ok:
      return static_cast<int32_t>(static_cast<uint32_t>(result.width) << 16 |
                                  static_cast<uint32_t>(result.height));
    case JpegStatus::no_soi:
      ++failed_;
      return psp_error::kJpegNoSoi;
    case JpegStatus::too_large:
      ++failed_;
      return psp_error::kJpegTooLarge;
    default:
      ++failed_;
      return psp_error::kJpegUndecodable;
  }
}

}  // namespace sim

// The platform's sceJpeg functions.
extern "C" {

int32_t sceJpegInitMJpeg(void) {
  static const sim::CallSite site("sceJpegInitMJpeg");
  sim::Call call(site);
  return call.done(call.console().device<sim::MjpegDecoder>().init());
}

int32_t sceJpegFinishMJpeg(void) {
  static const sim::CallSite site("sceJpegFinishMJpeg");
  sim::Call call(site);
  return call.done(call.console().device<sim::MjpegDecoder>().finish());
}

int32_t sceJpegCreateMJpeg(int32_t width, int32_t height) {
  static const sim::CallSite site("sceJpegCreateMJpeg");
  sim::Call call(site, width, height);
  return call.done(call.console().device<sim::MjpegDecoder>().create(width, height));
}

int32_t sceJpegDeleteMJpeg(void) {
  static const sim::CallSite site("sceJpegDeleteMJpeg");
  sim::Call call(site);
  return call.done(call.console().device<sim::MjpegDecoder>().destroy());
}

int32_t sceJpegDecodeMJpeg(uint8_t* jpeg, uint32_t size_bytes, void* pixels, uint32_t mode) {
  static const sim::CallSite site("sceJpegDecodeMJpeg");
  sim::Call call(site, jpeg, size_bytes, pixels, mode);
  return call.done(call.console().device<sim::MjpegDecoder>().decode(jpeg, size_bytes, pixels, mode));
}

}  // extern "C"
