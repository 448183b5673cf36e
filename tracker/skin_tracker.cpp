// Construction, binding, settings and the client's frame hand-off.
#include "tracker/skin_tracker.h"

#include "analysis/pixel_stages.h"
#include "platform/errors.h"
#include "platform/threadman.h"

SkinTracker* g_instance = nullptr;

namespace {
constexpr uint8_t kDefaultThreshold = 24;
}

SkinTracker::SkinTracker()
    : box{0, 0, 0, 0},
      decode_buf(nullptr),
      image(nullptr),
      preview565(nullptr),
      frame_ready(0),
      lens_direction(0),
      keep_modules(0),
      video_thid(-1),
      sync_sema(psp_error::kUnknownSemid),
      row_threshold(kDefaultThreshold),
      col_threshold(kDefaultThreshold),
      make_preview(0),
      block_filter_on(0),
      sync_waiting(0),
      sync_taken(0),
      sync_on(0),
      block_size(0),
      block_threshold(0),
      col_hist(nullptr),
      row_hist(nullptr),
      mask(nullptr) {
  g_instance = this;
}

SkinTracker::~SkinTracker() { stop(keep_modules != 1 ? 1u : 0u); }

void SkinTracker::bind_buffers(uint8_t* work, uint32_t direct_decode, uint8_t make_preview_on) {
  col_hist = work + kWorkColHistOffset;
  row_hist = work + kWorkRowHistOffset;
  // The work buffer comes from the heap with 8-byte alignment, and every
  // offset is a multiple of 8, so these casts never misalign a pixel (which
  // the console's CPU would trap on). They go through void* because the
  // compiler cannot see the alignment of work.
  preview565 = static_cast<uint16_t*>(static_cast<void*>(work + kWorkPreviewOffset));
  mask = work + kWorkMaskOffset;
  image = static_cast<uint32_t*>(static_cast<void*>(work + kWorkImageOffset));
  make_preview = make_preview_on;
  if ((direct_decode & 0xFFu) != 0) {
    decode_buf = image;
  } else {
    decode_buf = static_cast<uint32_t*>(static_cast<void*>(work + kWorkDecodeOffset));
  }
}

void SkinTracker::set_thresholds(uint8_t row_limit, uint8_t col_limit) {
  row_threshold = row_limit;
  col_threshold = col_limit;
}

int32_t SkinTracker::enable_block_filter(uint8_t size, uint8_t threshold) {
  // A size that does not tile the frame would make the filter read and write
  // past the mask, so it is refused rather than stored; the filter the client
  // had set up goes on as it was.
  if (!block_size_valid(size)) {
    return psp_error::kInvalidValue;
  }
  block_size = size;
  block_threshold = threshold;
  block_filter_on = 1;
  return 0;
}

int32_t SkinTracker::enable_frame_sync() {
  // Without its semaphore the hand-off cannot hold a frame for the client, and
  // the capture thread would wait on, signal and delete an error code as if
  // it were an id, so the hand-off stays off and the client hears why.
  const int32_t sema = sceKernelCreateSema("OWTSema", 0, 1, 2, nullptr);
  if (sema < 0) {
    return sema;
  }
  sync_sema = sema;
  sync_waiting = 0;
  sync_taken = 0;
  sync_on = 1;
  return 0;
}

uint8_t SkinTracker::try_take_frame() {
  if (sync_waiting == 0) {
    return sync_taken;
  }
  if (sync_taken != 0) {
    return sync_taken;
  }
  // A frame parked before any frame of the stream completed cannot be taken;
  // the capture loop lets the first frame of every stream pass for that reason.
  if (frame_ready == 0) {
    return 0;
  }
  sync_taken = 1;
  return 1;
}

int32_t SkinTracker::release_frame() {
  if (sync_on != 1) {
    return psp_error::kUnknownSemid;
  }
  return sceKernelSignalSema(sync_sema, 1);
}
