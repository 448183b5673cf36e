// The tracker's record, binding and client operations.
#include "tracker/skin_tracker.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "tests/tracker/tracker_harness.h"

// The kernel out of room for another semaphore while the flag is set, as when
// kernel memory runs out on the console. The test program links with
// --wrap=sceKernelCreateSema, so the tracker's creations come here first.
namespace {
constexpr int32_t kNoMemory = static_cast<int32_t>(0x80020190);
bool g_no_room_for_a_semaphore = false;
}  // namespace

extern "C" int32_t __real_sceKernelCreateSema(const char* name, uint32_t attribute, int32_t initial_count,
                                              int32_t max_count, void* options);

extern "C" int32_t __wrap_sceKernelCreateSema(const char* name, uint32_t attribute, int32_t initial_count,
                                              int32_t max_count, void* options) {
  if (g_no_room_for_a_semaphore) {
    return kNoMemory;
  }
  return __real_sceKernelCreateSema(name, attribute, initial_count, max_count, options);
}

namespace {

using test_support::TrackerHarness;

TEST(SkinTracker, ANewTrackerHasItsDefaultsAndIsPublished) {
  TrackerHarness h;
  h.rig().run_on_thread(1, [] {
    SkinTracker tracker;
    EXPECT_EQ(g_instance, &tracker);
    EXPECT_EQ(tracker.row_threshold, 24);
    EXPECT_EQ(tracker.col_threshold, 24);
    EXPECT_EQ(tracker.block_filter_on, 0);
    EXPECT_EQ(tracker.sync_on, 0);
    EXPECT_EQ(tracker.video_thid, -1);
    EXPECT_EQ(tracker.frame_ready, 0);
    EXPECT_EQ(tracker.keep_modules, 0);
    EXPECT_LT(tracker.sync_sema, 0);
    EXPECT_EQ(tracker.box.left | tracker.box.right | tracker.box.top | tracker.box.bottom, 0);
    // The flags that try_take_frame reads before any hand-off make it say no.
    EXPECT_EQ(tracker.try_take_frame(), 0);
  });
}

struct BindCase {
  uint32_t direct_decode;
  uint8_t make_preview;
  uint32_t decode_offset;
};

class BindBuffers : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindBuffers, LaysTheWorkBufferOutAtItsFixedOffsets) {
  const BindCase c = GetParam();
  TrackerHarness h;
  h.rig().run_on_thread(1, [&] {
    SkinTracker tracker;
    uint8_t* work = h.work();
    tracker.bind_buffers(work, c.direct_decode, c.make_preview);
    EXPECT_EQ(tracker.col_hist, work + 0);
    EXPECT_EQ(tracker.row_hist, work + 192);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(tracker.preview565), work + 320);
    EXPECT_EQ(tracker.mask, work + 38720);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(tracker.image), work + 57920);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(tracker.decode_buf), work + c.decode_offset);
    EXPECT_EQ(tracker.make_preview, c.make_preview);
  });
}

INSTANTIATE_TEST_SUITE_P(
    DirectOrSeparate, BindBuffers,
    ::testing::Values(BindCase{1, 1, 57920}, BindCase{0, 0, 134720},
                      // Only the low byte of direct_decode counts.
                      BindCase{0x100, 0, 134720}, BindCase{0x101, 1, 57920}),
    [](const ::testing::TestParamInfo<BindCase>& param_info) {
      return "DirectDecode" + std::to_string(param_info.param.direct_decode);
    });

TEST(SkinTracker, BlockFilterTakesOnlySizesThatTileTheFrame) {
  TrackerHarness h;
  h.rig().run_on_thread(1, [] {
    SkinTracker tracker;
    for (uint8_t size : std::initializer_list<uint8_t>{1, 2, 4, 5, 8, 10, 20, 40}) {
      EXPECT_EQ(tracker.enable_block_filter(size, 7), 0) << int{size};
      EXPECT_EQ(tracker.block_filter_on, 1);
      EXPECT_EQ(tracker.block_size, size);
      EXPECT_EQ(tracker.block_threshold, 7);
    }
  });
}

TEST(SkinTracker, ABlockSizeThatDoesNotTileTheFrameChangesNothing) {
  TrackerHarness h;
  h.rig().run_on_thread(1, [] {
    SkinTracker tracker;
    for (uint8_t size : std::initializer_list<uint8_t>{0, 3, 6, 16, 30, 80, 160, 255}) {
      // A filter that was off stays off ...
      EXPECT_EQ(tracker.enable_block_filter(size, 7), psp_error::kInvalidValue) << int{size};
      EXPECT_EQ(tracker.block_filter_on, 0) << int{size};
      // ... and one that was on keeps running with its settings.
      ASSERT_EQ(tracker.enable_block_filter(8, 31), 0);
      EXPECT_EQ(tracker.enable_block_filter(size, 7), psp_error::kInvalidValue) << int{size};
      EXPECT_EQ(tracker.block_filter_on, 1) << int{size};
      EXPECT_EQ(tracker.block_size, 8) << int{size};
      EXPECT_EQ(tracker.block_threshold, 31) << int{size};
      tracker.block_filter_on = 0;
    }
  });
}

TEST(SkinTracker, AHandOffWhoseSemaphoreCannotBeMadeStaysOff) {
  TrackerHarness h;
  static int32_t result = 0;
  ASSERT_TRUE(h.create_and_start(1, [](SkinTracker& t) {
    g_no_room_for_a_semaphore = true;
    result = t.enable_frame_sync();
    g_no_room_for_a_semaphore = false;
  }));
  EXPECT_EQ(result, kNoMemory);
  EXPECT_EQ(h.tracker().sync_on, 0);
  // Frames flow without a client, and nothing waits on, signals or deletes a
  // semaphore that was never made.
  h.run_frames(5);
  h.rig().run_on_thread(32, [&] { EXPECT_EQ(h.tracker().release_frame(), psp_error::kUnknownSemid); });
  h.destroy();
  EXPECT_TRUE(h.rig().calls("sceKernelWaitSema").empty());
  EXPECT_TRUE(h.rig().calls("sceKernelSignalSema").empty());
  EXPECT_TRUE(h.rig().calls("sceKernelDeleteSema").empty());
}

TEST(SkinTracker, ReleasingWithoutTheHandOffSignalsNothing) {
  TrackerHarness h;
  h.rig().run_on_thread(1, [] {
    SkinTracker tracker;
    EXPECT_EQ(tracker.release_frame(), psp_error::kUnknownSemid);
  });
  EXPECT_TRUE(h.rig().calls("sceKernelSignalSema").empty());
}

struct TakeCase {
  uint8_t sync_waiting;
  uint8_t sync_taken;
  uint8_t frame_ready;
  uint8_t result;
  uint8_t taken_after;
};

class TryTakeFrame : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TryTakeFrame, FollowsTheHandOffFlags) {
  const TakeCase c = GetParam();
  TrackerHarness h;
  h.rig().run_on_thread(1, [&] {
    SkinTracker tracker;
    tracker.sync_waiting = c.sync_waiting;
    tracker.sync_taken = c.sync_taken;
    tracker.frame_ready = c.frame_ready;
    EXPECT_EQ(tracker.try_take_frame(), c.result);
    EXPECT_EQ(tracker.sync_taken, c.taken_after);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Flags, TryTakeFrame,
    ::testing::Values(
        // Not parked: the answer is whether the last frame was taken.
        TakeCase{0, 0, 1, 0, 0}, TakeCase{0, 1, 1, 1, 1},
        // Parked and already taken: still taken.
        TakeCase{1, 1, 0, 1, 1},
        // Parked before any frame of the stream completed: cannot be taken.
        TakeCase{1, 0, 0, 0, 0},
        // Parked after a completed frame: taken now.
        TakeCase{1, 0, 1, 1, 1}),
    [](const ::testing::TestParamInfo<TakeCase>& param_info) {
      const TakeCase& c = param_info.param;
      return "Waiting" + std::to_string(c.sync_waiting) + "Taken" + std::to_string(c.sync_taken) + "Ready" +
             std::to_string(c.frame_ready);
    });

}  // namespace
