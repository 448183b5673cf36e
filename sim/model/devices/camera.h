// The USB camera's video: set-up, start and stop, and frames 30 times a second.
//
// Faults it can inject (each counts down over the next N calls or frames):
//   - setup_fail: video set-ups fail;
//   - start_fail: video starts fail;
//   - read_fail: frame reads fail when their frame arrives (a transfer error);
//   - corrupt: frames arrive with their coded data garbled;
//   - truncate: frames arrive cut to half their length;
//   - oversize: frames arrive larger than any reader's buffer.
// Unplugging the camera (on the USB bus) makes every read fail at once until
// video is set up again on a new connection.
//
// Frame k of a stream (k = 1, 2, ...) arrives at start + k/30 s. A read takes
// the next frame after the one it read last, waiting for it to arrive; a reader
// that fell behind gets the newest frame that has arrived. Frame k shows frame
// k - 1 of the source, which starts again at its end.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/usbcam.h"
#include "sim/model/kernel/console.h"
#include "sim/model/devices/fault_counter.h"
#include "sim/model/devices/usb_bus.h"
#include "sim/model/devices/frame_source.h"

namespace sim {

class Camera : public Device {
 public:
  explicit Camera(Console& console) : bus_(console.device<UsbBus>()) {}

  void set_source(const FrameSource* source) { source_ = source; }

  int32_t setup_video(const CamVideoSetup* setup, const void* work_area, int32_t work_area_size,
                      uint64_t now_us);
  int32_t start_video(uint64_t now_us);
  int32_t stop_video();
  int32_t auto_reverse(int32_t on);
  // The lens faces away from the player, as the camera sits on the console.
  int32_t lens_direction() const { return 0; }

  // A read either completes (result is a length or an error) or has to wait
  // until wait_until_us and then ask again.
  struct Read {
    int32_t result;
    uint64_t wait_until_us;  // 0 when the read is complete
  };
  Read read_frame(uint8_t* buffer, uint32_t size_bytes, uint64_t now_us);

  // What the last completed read delivered: the index in the source of the
  // frame, or -1 when the read failed.
  int64_t last_clip_frame() const { return last_clip_frame_; }
  uint64_t frames_delivered() const { return delivered_; }
  // When the frame the last completed read delivered arrived at the camera.
  uint64_t last_arrival_us() const { return last_arrival_us_; }
  // Frames whose turn came at a read, up to the last one: each read takes
  // one, and a read that fell behind passes over the ones before the newest.
  uint64_t frames_streamed() const { return streamed_; }
  // Of those, the frames that a read fell behind and passed over.
  uint64_t frames_passed_over() const { return passed_over_; }
  // The bytes the last completed read delivered, faults applied.
  std::span<const uint8_t> last_delivered() const { return scratch_; }
  bool video_running() const { return running_; }
  bool reverse_on() const { return reverse_on_; }

  FaultCounter setup_fail;
  FaultCounter start_fail;
  FaultCounter read_fail;
  FaultCounter corrupt;
  FaultCounter truncate;
  FaultCounter oversize;

 private:
  uint64_t due_us(uint64_t k) const;
  uint64_t frames_arrived(uint64_t now_us) const;
  bool stream_alive(uint64_t now_us) const;

  const UsbBus& bus_;
  const FrameSource* source_ = nullptr;
  bool set_up_ = false;
  bool running_ = false;
  bool reverse_on_ = false;
  uint64_t generation_ = 0;
  uint64_t start_us_ = 0;
  uint64_t last_k_ = 0;
  uint64_t delivered_ = 0;
  uint64_t streamed_ = 0;
  uint64_t passed_over_ = 0;
  uint64_t last_arrival_us_ = 0;
  int64_t last_clip_frame_ = -1;
  std::vector<uint8_t> scratch_;
};

}  // namespace sim
