/*
 * Models the USB camera's video stream against the simulated clock. setup_video checks the
 * caller's set-up and ties the stream to the USB link generation of the moment, and start_video
 * stamps the stream's start time. read_frame then works out from the elapsed time which frame is
 * due, copies it from the frame source, applies any injected faults and hands it to the caller.
 * The sceUsbCam functions below wrap each call in a Call record, and the blocking read loops on
 * sleep_until until a read completes. Frames flow only after a set-up and then a start on one
 * unbroken link.
 */
#include "sim/model/devices/camera.h"

#include <algorithm>
#include <cstring>

#include "platform/errors.h"
#include "sim/model/kernel/call.h"

namespace sim {

// The faults this camera can inject.
constexpr EventKind kEvents[] = {
    counted_fault<Camera, &Camera::read_fail>("read-fail", "the next N frame reads fail as their frames arrive", 20),
    counted_fault<Camera, &Camera::setup_fail>("setup-fail", "the next N video set-ups fail", 3),
    counted_fault<Camera, &Camera::start_fail>("start-fail", "the next N video starts fail", 3),
    counted_fault<Camera, &Camera::corrupt>("corrupt", "the next N frames arrive with their coded data garbled", 5),
    counted_fault<Camera, &Camera::truncate>("truncate", "the next N frames arrive cut to half their length", 5),
    counted_fault<Camera, &Camera::oversize>("oversize", "the next N frames arrive larger than any reader's buffer", 5),
};

std::span<const EventKind> camera_events() { return kEvents; }

namespace {
constexpr uint64_t kFramesPerSecond = 30;
// The largest frame a 160x120 camera sends; a smaller limit could not hold
// every frame, a larger one is just room to spare.
constexpr int32_t kMinFrameLimit = 0x2000;
}  // namespace

// Rounds up, so a frame is never due before frames_arrived counts it: frame 1 is due at start +
// (1000000 + 29) / 30 = 33334 µs, and 33334 * 30 / 1000000 is 1.
uint64_t Camera::due_us(uint64_t k) const {
  return start_us_ + (k * 1000000 + kFramesPerSecond - 1) / kFramesPerSecond;
}

// Truncates: 100000 µs after the start gives 3000000 / 1000000 = 3 frames. read_frame calls it
// only once now_us has reached a due time after start_us_, so the unsigned subtraction does not
// wrap.
uint64_t Camera::frames_arrived(uint64_t now_us) const {
  return (now_us - start_us_) * kFramesPerSecond / 1000000;
}

// A reconnect changes the link generation, so a stream set up on an earlier connection counts as
// dead even after the bus is established again.
bool Camera::stream_alive(uint64_t now_us) const {
  return running_ && bus_.established(now_us) && bus_.link_generation() == generation_;
}

int32_t Camera::setup_video(const CamVideoSetup* setup, const void* work_area, int32_t work_area_size,
                            uint64_t now_us) {
  // setup is checked against null before it is read. Only 160x120 at 30 frames a second is
  // accepted, and the reader's frame limit must reach kMinFrameLimit.
  if (setup == nullptr || work_area == nullptr || work_area_size < kCamWorkAreaBytes ||
      setup->size != static_cast<int32_t>(sizeof(CamVideoSetup)) || setup->resolution != kCamResolution160x120 ||
      setup->frame_rate != kCamFrameRate30 || setup->frame_size < kMinFrameLimit) {
    return psp_error::kUsbCamInvalidArgument;
  }
  if (!bus_.established(now_us)) {
    return psp_error::kUsbCamNotReady;
  }
  // An injected set-up fault reports the same code as a bus that is not established.
  if (setup_fail.take()) {
    return psp_error::kUsbCamNotReady;
  }
  // A new set-up stops any running stream and binds it to the link as it is now.
  set_up_ = true;
  running_ = false;
  generation_ = bus_.link_generation();
  return 0;
}

int32_t Camera::start_video(uint64_t now_us) {
  // A start needs a set-up made on this same connection.
  if (!set_up_ || bus_.link_generation() != generation_ || !bus_.established(now_us)) {
    return psp_error::kUsbCamNotReady;
  }
  if (start_fail.take()) {
    return psp_error::kUsbCamNotReady;
  }
  running_ = true;
  start_us_ = now_us;
  // With last_k_ at 0, the first read waits for frame 1 at start + 33334 µs.
  last_k_ = 0;
  return 0;
}

int32_t Camera::stop_video() {
  if (!running_) {
    return psp_error::kUsbCamNotReady;
  }
  running_ = false;
  return 0;
}

int32_t Camera::auto_reverse(int32_t on) {
  reverse_on_ = on != 0;
  return 0;
}

Camera::Read Camera::read_frame(uint8_t* buffer, uint32_t size_bytes, uint64_t now_us) {
  // Cleared first, so a wait or any failure leaves -1.
  last_clip_frame_ = -1;
  if (!stream_alive(now_us) || source_ == nullptr) {
    return {psp_error::kUsbCamNotReady, 0};
  }
  const uint64_t next = last_k_ + 1;
  // Not yet due: a result of 0 with the due time tells the caller to sleep until then and ask
  // again.
  if (now_us < due_us(next)) {
    return {0, due_us(next)};
  }
  // A reader that fell behind jumps to the newest frame that has arrived. With last_k_ at 0 and
  // 100000 µs elapsed, next is 1 and k is 3, so streamed_ grows by 3 and passed_over_ by 2.
  const uint64_t k = std::max(next, frames_arrived(now_us));
  last_k_ = k;
  streamed_ += k - next + 1;
  passed_over_ += k - next;

  // The frame is already counted as taken, so a failed read still moves the stream past it.
  if (read_fail.take()) {
    return {psp_error::kUsbCamReadFailed, 0};
  }
  // Stream frame k shows source frame k - 1. The faults below alter only the copy in scratch_.
  const std::span<const uint8_t> original = source_->frame(k - 1);
  scratch_.assign(original.begin(), original.end());
  // Grows the frame to 1024 bytes past the larger of its own size and the buffer. The size check
  // below then fails unless truncate also halves it.
  if (oversize.take()) {
    scratch_.resize(std::max<size_t>(scratch_.size(), size_bytes) + 1024, 0);
  }
  if (truncate.take()) {
    scratch_.resize(scratch_.size() / 2);
  }
  if (corrupt.take()) {
    // Garble the second half, where the coded data lies, and keep the headers.
    for (size_t i = scratch_.size() / 2; i < scratch_.size(); ++i) {
      scratch_[i] ^= 0x5A;
    }
  }
  // A frame that is too large is not copied: delivered_ does not count it and last_clip_frame_
  // stays -1.
  if (scratch_.size() > size_bytes) {
    return {psp_error::kUsbCamFrameTooLarge, 0};
  }
  std::memcpy(buffer, scratch_.data(), scratch_.size());
  ++delivered_;
  last_arrival_us_ = due_us(k);
  last_clip_frame_ = static_cast<int64_t>(source_->clip_index(k - 1));
  return {static_cast<int32_t>(scratch_.size()), 0};
}

}  // namespace sim

// The platform's sceUsbCam functions.
extern "C" {

int32_t sceUsbCamSetupVideo(CamVideoSetup* setup, void* work_area, int32_t work_area_size) {
  static const sim::CallSite site("sceUsbCamSetupVideo");
  sim::Call call(site, setup, work_area, work_area_size);
  sim::Console& console = call.console();
  return call.done(
      console.device<sim::Camera>().setup_video(setup, work_area, work_area_size, console.now_us()));
}

int32_t sceUsbCamAutoImageReverseSW(int32_t on) {
  static const sim::CallSite site("sceUsbCamAutoImageReverseSW");
  sim::Call call(site, on);
  return call.done(call.console().device<sim::Camera>().auto_reverse(on));
}

int32_t sceUsbCamStartVideo(void) {
  static const sim::CallSite site("sceUsbCamStartVideo");
  sim::Call call(site);
  sim::Console& console = call.console();
  return call.done(console.device<sim::Camera>().start_video(console.now_us()));
}

int32_t sceUsbCamStopVideo(void) {
  static const sim::CallSite site("sceUsbCamStopVideo");
  sim::Call call(site);
  return call.done(call.console().device<sim::Camera>().stop_video());
}

int32_t sceUsbCamGetLensDirection(void) {
  static const sim::CallSite site("sceUsbCamGetLensDirection");
  sim::Call call(site);
  return call.done(call.console().device<sim::Camera>().lens_direction());
}

// Loops because a read may only return the next due time. After the sleep the stream may have died
// or more frames may have arrived, so the read is asked again.
int32_t sceUsbCamReadVideoFrameBlocking(uint8_t* buffer, uint32_t size_bytes) {
  static const sim::CallSite site("sceUsbCamReadVideoFrameBlocking");
  sim::Call call(site, buffer, size_bytes);
  sim::Console& console = call.console();
  sim::Camera& camera = console.device<sim::Camera>();
  for (;;) {
    const sim::Camera::Read read = camera.read_frame(buffer, size_bytes, console.now_us());
    if (read.wait_until_us == 0) {
      return call.done(read.result);
    }
    console.sleep_until(read.wait_until_us);
  }
}

}  // extern "C"
