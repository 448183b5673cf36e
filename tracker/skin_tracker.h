// SkinTracker: one capture of the USB camera and the skin region found in it.
//
// A tracker holds the latest region box, pointers into the shared work buffer
// (which its owner allocates and which outlives it), the analysis settings, the
// frame flags, the id of its capture thread, and inside itself the camera's
// work area, one compressed frame and the skin classifier's lookup table. The
// owner constructs it, binds it to the work buffer, starts it, and destroys it
// to stop the capture.
//
// Threads: the owner (the manager, most urgent) calls the constructor,
// bind_buffers, the setters, start and the destructor. The capture thread
// ("video_thread", least urgent) writes box, the pixel buffers, frame_ready,
// lens_direction and the hand-off flags; anyone may read them without a lock,
// and only the frame hand-off guarantees that the buffers stand still.
//
// Only one tracker may be constructed and started at a time: the capture
// thread runs on whatever g_instance holds when it starts.
//
// Never throws, never allocates; errors are negative platform codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/pixel_stages.h"
#include "analysis/region.h"
#include "analysis/skin_table.h"
#include "platform/usbcam.h"

// Byte offsets of the buffers inside the work buffer, and its sizes.
inline constexpr uint32_t kWorkColHistOffset = 0;
inline constexpr uint32_t kWorkRowHistOffset = 192;
inline constexpr uint32_t kWorkPreviewOffset = 320;
inline constexpr uint32_t kWorkMaskOffset = 38720;
inline constexpr uint32_t kWorkImageOffset = 57920;
inline constexpr uint32_t kWorkDecodeOffset = 134720;
// With direct decoding the decoder writes 160x128 pixels from the image on.
inline constexpr uint32_t kWorkBufferSizeDirect = 139840;
inline constexpr uint32_t kWorkBufferSizeSeparate = 216640;

inline constexpr const char* kCaptureThreadName = "video_thread";

// The decoder is created for frames kFrameCols wide and kDecoderRows high: it
// wants room for 128 rows, of which a 160x120 frame fills 120.
inline constexpr int32_t kDecoderRows = 128;
inline constexpr uint32_t kDecodedBytes = kFrameCols * kDecoderRows * 4;

inline constexpr uint32_t kCamWorkSize = kCamWorkAreaBytes;
inline constexpr uint32_t kMjpegFrameSize = 0x8800;

class SkinTracker {
 public:
  // Publishes the new tracker in g_instance and sets the defaults: thresholds
  // 24 and 24, block filter and hand-off off, no capture thread, box empty.
  SkinTracker();
  // Stops the capture; unloads the camera and codec modules unless
  // keep_modules is 1.
  ~SkinTracker();
  SkinTracker(const SkinTracker&) = delete;
  SkinTracker& operator=(const SkinTracker&) = delete;

  // Points the buffers into work (laid out by the kWork* offsets) and stores
  // make_preview. Only the low 8 bits of direct_decode count: non-zero makes the
  // decoder write straight into image; zero gives it its own buffer after the
  // image, which then needs kWorkBufferSizeSeparate bytes of work.
  void bind_buffers(uint8_t* work, uint32_t direct_decode, uint8_t make_preview_on);

  void set_thresholds(uint8_t row_limit, uint8_t col_limit);

  // Runs the block filter on every mask from the next frame on; returns 0. A
  // size that is not 1, 2, 4, 5, 8, 10, 20 or 40 changes nothing (a filter
  // that was on stays on with its settings) and returns kInvalidValue.
  int32_t enable_block_filter(uint8_t size, uint8_t threshold);

  // Turns on the frame-by-frame hand-off with a client (its semaphore
  // "OWTSema" starts at count 1, so the first frame passes without a client)
  // and returns 0. When the semaphore cannot be created, returns the kernel's
  // error and changes nothing, so a hand-off that was off stays off.
  int32_t enable_frame_sync();

  // 1 once the capture thread has parked a completed frame for the client and
  // the client has taken it; the buffers stand still until release_frame.
  uint8_t try_take_frame();

  // Lets the parked capture thread go on; returns the signal's result. With
  // the hand-off off it signals nothing and returns kUnknownSemid.
  int32_t release_frame();

  // Brings up the camera stack and starts the capture thread at priority.
  // Returns true when the thread was created and started; a failure leaves
  // whatever was already set up in place. Blocks in module loads.
  bool start(uint8_t priority);

  // Ends the capture thread wherever it is and takes the stack down; unloads
  // the modules when the low 8 bits of unload are non-zero. Blocks.
  void stop(uint32_t unload);

  // The capture thread's entry: runs video_main on g_instance. Never returns.
  static int32_t video_thread_entry(uint32_t args, void* argp);

  // The capture loop. Never returns; only stop ends it.
  void video_main();

  // The record. Field order and widths are fixed; other threads read them.
  RegionBox box;
  uint32_t* decode_buf;
  uint32_t* image;
  uint16_t* preview565;
  uint8_t frame_ready;
  uint8_t lens_direction;
  uint8_t keep_modules;
  int32_t video_thid;
  int32_t sync_sema;
  uint8_t row_threshold;
  uint8_t col_threshold;
  uint8_t make_preview;
  uint8_t block_filter_on;
  uint8_t sync_waiting;
  uint8_t sync_taken;
  uint8_t sync_on;
  uint8_t block_size;
  uint8_t block_threshold;
  uint8_t* col_hist;
  uint8_t* row_hist;
  uint8_t* mask;
  uint8_t cam_work[kCamWorkSize];
  uint8_t mjpeg_frame[kMjpegFrameSize];
  // Filled by the capture thread before its first frame on machines whose
  // classifier reads it (skin_table_used); untouched elsewhere.
  SkinTable skin_table;
};

// The tracker constructed last.
extern SkinTracker* g_instance;

static_assert(sizeof(RegionBox) == 16, "the box is four 32-bit words");
static_assert(sizeof(SkinTracker::cam_work) == 69632, "the camera's work area is 0x11000 bytes");
static_assert(sizeof(SkinTracker::mjpeg_frame) == 34816, "one compressed frame is 0x8800 bytes");
static_assert(kWorkImageOffset + kDecodedBytes == kWorkBufferSizeDirect,
              "direct decoding needs room for the decoder's rows from the image on");
static_assert(kWorkDecodeOffset + kDecodedBytes == kWorkBufferSizeSeparate,
              "a separate decode buffer holds the decoder's rows");
static_assert(kWorkMaskOffset + 19200 == kWorkImageOffset, "the image follows the mask");
static_assert(kWorkPreviewOffset + 38400 == kWorkMaskOffset, "the mask follows the preview");
static_assert(kWorkColHistOffset + 160 <= kWorkRowHistOffset, "the columns end before the rows");
static_assert(kWorkRowHistOffset + 120 <= kWorkPreviewOffset, "the rows end before the preview");
// The console's CPU traps on a misaligned halfword or word; the work buffer is
// 8-byte aligned, so every buffer in it starts on a multiple of 8.
static_assert(kWorkPreviewOffset % 8 == 0 && kWorkImageOffset % 8 == 0 &&
                  kWorkDecodeOffset % 8 == 0,
              "the pixel buffers stay aligned inside the work buffer");
