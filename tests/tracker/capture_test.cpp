// The capture loop on the simulated camera stack: connection, set-up, reads,
// decoding, analysis, the hand-off, and the teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/pixel_stages.h"
#include "platform/errors.h"
#include "hostio/jpeg_frame.h"
#include "tests/tracker/tracker_harness.h"

namespace {

using test_support::TrackerHarness;

// The capture thread's calls, in order.
std::vector<const sim::TraceRecord*> video_thread_calls(TrackerHarness& h) {
  // Keeps the console trace's records made by the capture thread, in trace order, so tests can
  // check what follows what.
  std::vector<const sim::TraceRecord*> calls;
  for (const sim::TraceRecord& r : h.rig().console().trace().records()) {
    if (r.thread_id == h.tracker().video_thid) {
      calls.push_back(&r);
    }
  }
  return calls;
}

bool is_call(const sim::TraceRecord* r, const char* name) { return std::string(r->call) == name; }

// With USB unplugged the loop never gets to set-up: 100 ms of simulated time must show over 50
// state polls, each exactly 1010 us after the one before, no set-up call and frame_ready still 0.
TEST(CaptureLoop, WithoutAConnectionItPollsTheUsbStateEvery1010us) {
  TrackerHarness h;
  h.rig().usb().unplug(0);
  ASSERT_TRUE(h.create_and_start());
  h.rig().run_for(100000);

  const auto polls = h.rig().calls("sceUsbGetState");
  ASSERT_GT(polls.size(), 50u);
  for (size_t i = 1; i < polls.size(); ++i) {
    EXPECT_EQ(polls[i]->time_us - polls[i - 1]->time_us, 1010u) << "poll " << i;
  }
  EXPECT_TRUE(h.rig().calls("sceUsbCamSetupVideo").empty());
  EXPECT_EQ(h.tracker().frame_ready, 0);
}

TEST(CaptureLoop, AFailedSetUpStartsAgainFromTheUsbCheck) {
  TrackerHarness h;
  // Three set-up failures are armed; the test expects exactly three and then a successful set-up.
  h.rig().camera().setup_fail.arm(3);
  ASSERT_TRUE(h.create_and_start());
  h.run_frames(1);

  const auto calls = video_thread_calls(h);
  int failures = 0;
  // i + 3 < size leaves room for the three calls checked after each failed set-up.
  for (size_t i = 0; i + 3 < calls.size(); ++i) {
    if (!is_call(calls[i], "sceUsbCamSetupVideo") || calls[i]->result >= 0) {
      continue;
    }
    ++failures;
    // After a failure: the loop's 10 us sleep (210 us on the console), a new
    // look at the USB state, and the next set-up.
    EXPECT_TRUE(is_call(calls[i + 1], "sceKernelDelayThread"));
    EXPECT_EQ(calls[i + 1]->end_us - calls[i + 1]->time_us, 210u);
    EXPECT_TRUE(is_call(calls[i + 2], "sceUsbGetState"));
    EXPECT_TRUE(is_call(calls[i + 3], "sceUsbCamSetupVideo"));
  }
  EXPECT_EQ(failures, 3);
  // The last set-up succeeded and the first completed frame had frame_ready set.
  EXPECT_EQ(h.rig().calls("sceUsbCamSetupVideo").back()->result, 0);
  EXPECT_EQ(h.frames().front().frame_ready, 1);
}

// failures is how many reads fail in a row; stream_lost says whether that many must make the loop
// stop and set the video up again.
struct ReadBurst {
  uint32_t failures;
  bool stream_lost;
};

class FailedReads : public ::testing::TestWithParam<ReadBurst> {};

// After three good frames a burst of failed reads is armed, then one more frame is awaited with a
// 3 s limit. A lost stream shows as one stop and a second set-up; a kept one as no stop and the
// single set-up.
TEST_P(FailedReads, ElevenInARowLoseTheStream) {
  const ReadBurst burst = GetParam();
  TrackerHarness h;
  ASSERT_TRUE(h.create_and_start());
  h.run_frames(3);
  h.rig().camera().read_fail.arm(burst.failures);
  h.run_frames(1, 3000000);

  EXPECT_EQ(h.rig().calls("sceUsbCamStopVideo").size(), burst.stream_lost ? 1u : 0u);
  EXPECT_EQ(h.rig().calls("sceUsbCamSetupVideo").size(), burst.stream_lost ? 2u : 1u);
  if (!burst.stream_lost) {
    // The failed reads follow one another with nothing in between, and the
    // next one brings a normal frame.
    const auto calls = video_thread_calls(h);
    const auto first = std::find_if(calls.begin(), calls.end(), [](const sim::TraceRecord* r) {
      return is_call(r, "sceUsbCamReadVideoFrameBlocking") && r->result < 0;
    });
    // Makes sure first[0] through first[failures] exist before they are read.
    ASSERT_LE(first + burst.failures + 1, calls.end());
    for (uint32_t i = 0; i <= burst.failures; ++i) {
      EXPECT_TRUE(is_call(first[i], "sceUsbCamReadVideoFrameBlocking")) << "call " << i;
      // Reads 0 to failures - 1 fail; read number failures succeeds.
      EXPECT_EQ(first[i]->result < 0, i < burst.failures) << "read " << i;
    }
  }
  // Either way a frame completes after the burst, so frame_ready ends at 1.
  EXPECT_EQ(h.tracker().frame_ready, 1);
}

// 10 and 11 fix the threshold from both sides; 1 and 20 are the far cases.
INSTANTIATE_TEST_SUITE_P(Bursts, FailedReads,
                         ::testing::Values(ReadBurst{1, false}, ReadBurst{10, false}, ReadBurst{11, true},
                                           ReadBurst{20, true}),
                         [](const ::testing::TestParamInfo<ReadBurst>& param_info) {
                           return std::to_string(param_info.param.failures) + "Failures";
                         });

TEST(CaptureLoop, ALostStreamClearsFrameReadyUntilTheNextFrame) {
  TrackerHarness h;
  ASSERT_TRUE(h.create_and_start());
  h.run_frames(2);
  ASSERT_EQ(h.tracker().frame_ready, 1);
  h.rig().camera().read_fail.arm(11);
  const auto stopped = [&h] {
    const auto stops = h.rig().calls("sceUsbCamStopVideo");
    return !stops.empty() && stops.front()->returned;
  };
  // Advances in 1 ms steps, at most one second, until the first sceUsbCamStopVideo call has
  // returned, not just begun.
  for (int ms = 0; ms < 1000 && !stopped(); ++ms) {
    h.rig().run_for(1000);
  }
  ASSERT_TRUE(stopped());
  // Between the stop and the next frame frame_ready reads 0; a new set-up, the second overall,
  // brings it back to 1.
  EXPECT_EQ(h.tracker().frame_ready, 0);
  h.run_frames(1);
  EXPECT_EQ(h.tracker().frame_ready, 1);
  EXPECT_EQ(h.rig().calls("sceUsbCamSetupVideo").size(), 2u);
}

// calls lists the call names expected from destroy, in order; keep_modules is copied into the
// tracker before the teardown.
struct Teardown {
  const char* name;
  bool fail_activation;
  bool fail_decoder_delete;
  uint8_t keep_modules;
  std::vector<std::string> calls;
};

class StopOrder : public ::testing::TestWithParam<Teardown> {};

TEST_P(StopOrder, TakesTheStackDownInItsOrder) {
  const Teardown t = GetParam();
  TrackerHarness h;
  if (t.fail_activation) {
    h.rig().usb().activate_fail.arm(1);
  }
  // A failed USB activation makes create_and_start report false and leaves no capture thread, so
  // video_thid stays -1.
  const bool started = h.create_and_start();
  EXPECT_EQ(started, !t.fail_activation);
  if (t.fail_activation) {
    EXPECT_EQ(h.tracker().video_thid, -1);
  } else {
    h.run_frames(2);
  }
  h.tracker().keep_modules = t.keep_modules;
  if (t.fail_decoder_delete) {
    h.rig().decoder().delete_fail.arm(1);
  }

  // Only calls made from this time on, during destroy, are compared.
  const uint64_t stop_at = h.rig().now_us();
  h.destroy();
  // Leave out the calls that run the test's own thread.
  EXPECT_EQ(h.rig().call_names_since(stop_at, {"sceKernelCreateThread", "sceKernelStartThread",
                                               "sceKernelExitDeleteThread"}),
            t.calls);

  // The drivers stop and USB is deactivated whatever else happened.
  EXPECT_FALSE(h.rig().usb().activated());
  // The bus driver stays started; only the accessory, camera and camera-mic drivers are stopped.
  EXPECT_TRUE(h.rig().usb().driver_started("USBBusDriver"));
  for (const char* driver : {"USBAccBaseDriver", "USBCamDriver", "USBCamMicDriver"}) {
    EXPECT_FALSE(h.rig().usb().driver_started(driver)) << driver;
  }
  // keep_modules 1 leaves the two USB modules and the AV module loaded; 0 unloads all three.
  const bool loaded = t.keep_modules == 1;
  EXPECT_EQ(h.rig().modules().usb_loaded(4), loaded);
  EXPECT_EQ(h.rig().modules().usb_loaded(2), loaded);
  EXPECT_EQ(h.rig().modules().av_loaded(0), loaded);
}

// One deactivation then three stops, for the three drivers checked below the comparison.
const std::vector<std::string> kDriversDown = {
    "sceUsbDeactivate", "sceUsbStop", "sceUsbStop", "sceUsbStop"};
const std::vector<std::string> kUnloads = {"sceUtilityUnloadUsbModule", "sceUtilityUnloadUsbModule",
                                           "sceUtilityUnloadAvModule"};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// KeepModules differs from Streaming only by leaving out the unloads; DecoderDeleteFails only by
// leaving out sceJpegFinishMJpeg.
INSTANTIATE_TEST_SUITE_P(
    Cases, StopOrder,
    ::testing::Values(
        Teardown{"Streaming", false, false, 0,
                 join({{"sceKernelTerminateDeleteThread", "sceJpegDeleteMJpeg", "sceJpegFinishMJpeg"},
                       kDriversDown,
                       kUnloads})},
        Teardown{"KeepModules", false, false, 1,
                 join({{"sceKernelTerminateDeleteThread", "sceJpegDeleteMJpeg", "sceJpegFinishMJpeg"},
                       kDriversDown})},
        // No capture thread and no decoder: the deletion fails, so the
        // library is not finished, and every later step still runs.
        Teardown{"ActivationFailed", true, false, 0,
                 join({{"sceJpegDeleteMJpeg"}, kDriversDown, kUnloads})},
        Teardown{"DecoderDeleteFails", false, true, 0,
                 join({{"sceKernelTerminateDeleteThread", "sceJpegDeleteMJpeg"}, kDriversDown, kUnloads})}),
    [](const ::testing::TestParamInfo<Teardown>& param_info) { return std::string(param_info.param.name); });

// Twenty destroy points, 0 to 32300 us in 1700 us steps after the second frame: each must leave
// the decoder in state 0, USB deactivated, the camera driver stopped and no video_thread, and 200
// ms more must complete no frame.
TEST(CaptureLoop, ATerminatedCaptureThreadLeavesNothingBehind) {
  // Destroy the tracker at many points of the frame loop: in a read, in the
  // decode, between stages.
  for (uint64_t offset_us = 0; offset_us < 34000; offset_us += 1700) {
    TrackerHarness h;
    ASSERT_TRUE(h.create_and_start());
    h.run_frames(2);
    h.rig().run_for(offset_us);
    h.destroy();
    EXPECT_EQ(h.rig().decoder().state(), 0) << offset_us;
    EXPECT_FALSE(h.rig().usb().activated()) << offset_us;
    EXPECT_FALSE(h.rig().usb().driver_started("USBCamDriver")) << offset_us;
    EXPECT_EQ(h.rig().console().scheduler().find_thread("video_thread"), -1) << offset_us;
    const size_t frames = h.frames().size();
    h.rig().run_for(200000);
    EXPECT_EQ(h.frames().size(), frames) << "a frame completed after the teardown";
  }
}

TEST(CaptureLoop, DirectDecodingAnalysesTheDecodedFrameAsIs) {
  // Runs with direct decoding on, then off.
  for (uint32_t direct : {1u, 0u}) {
    TrackerHarness h;
    // The hand-off parks the capture thread on its second frame, so the
    // buffers stand still while the test reads them.
    ASSERT_TRUE(h.create_and_start(direct, [](SkinTracker& t) { t.enable_frame_sync(); }));
    h.rig().run_for(500000);
    ASSERT_EQ(h.tracker().sync_waiting, 1);
    const SkinTracker& t = h.tracker();

    // The same clip frame is decoded independently into a 160 x 128 buffer, and only its first
    // kFramePixels pixels are compared.
    std::vector<uint32_t> decoded(160 * 128, 0);
    tizo::io::JpegFrameDecoder decoder;
    const auto jpeg = h.rig().source().frame(static_cast<uint64_t>(h.rig().camera().last_clip_frame()));
    ASSERT_TRUE(decoder.decode(jpeg, decoded.data(), 160, 160, 128).ok());
    decoded.resize(kFramePixels);
    std::vector<uint32_t> expected = decoded;
    // Without direct decoding, decode_buf must hold the raw decode and image its 3 x 3 smoothing,
    // written into expected; with it, decode_buf and image are one buffer holding the raw decode.
    if (direct == 0) {
      smooth_3x3(decoded.data(), expected.data(), 160, 120);
      EXPECT_EQ(std::vector<uint32_t>(t.decode_buf, t.decode_buf + kFramePixels), decoded);
    } else {
      EXPECT_EQ(t.decode_buf, t.image);
    }
    EXPECT_EQ(std::vector<uint32_t>(t.image, t.image + kFramePixels), expected) << "direct " << direct;
  }
}

TEST(FrameHandOff, WithNoClientTheSecondFrameParks) {
  TrackerHarness h;
  ASSERT_TRUE(h.create_and_start(1, [](SkinTracker& t) { t.enable_frame_sync(); }));
  h.rig().run_for(1000000);
  // With no client, one frame completes and the second parks after two reads.
  EXPECT_EQ(h.frames().size(), 1u);
  EXPECT_EQ(h.tracker().sync_waiting, 1);
  EXPECT_EQ(h.rig().calls("sceUsbCamReadVideoFrameBlocking").size(), 2u);

  // A client takes the parked frame; the buffers stand still until it lets go.
  EXPECT_EQ(h.tracker().try_take_frame(), 1);
  // The box of the parked frame; it must not move while the client holds the frame.
  const RegionBox parked = h.tracker().box;
  h.rig().run_for(200000);
  EXPECT_EQ(h.tracker().box.left, parked.left);
  EXPECT_EQ(h.frames().size(), 1u);
  // Released from another thread; the parked frame then completes and the loop parks on the next,
  // with sync_taken cleared.
  h.rig().run_on_thread(32, [&] { EXPECT_GE(h.tracker().release_frame(), 0); });
  h.rig().run_for(200000);
  EXPECT_EQ(h.frames().size(), 2u);
  EXPECT_EQ(h.tracker().sync_waiting, 1);
  EXPECT_EQ(h.tracker().sync_taken, 0);
}

TEST(FrameHandOff, TheFirstFrameOfANewStreamPassesWithoutAClient) {
  TrackerHarness h;
  ASSERT_TRUE(h.create_and_start(1, [](SkinTracker& t) { t.enable_frame_sync(); }));
  h.rig().run_for(500000);
  ASSERT_EQ(h.frames().size(), 1u);

  // The client releases the parked frame; the stream is then lost.
  h.rig().camera().read_fail.arm(11);
  EXPECT_EQ(h.tracker().try_take_frame(), 1);
  h.rig().run_on_thread(32, [&] { h.tracker().release_frame(); });
  h.rig().run_for(1500000);

  ASSERT_EQ(h.rig().calls("sceUsbCamStopVideo").size(), 1u);
  // The first frame, the released one, and the first of the new stream, which completed with no
  // client taking it.
  ASSERT_EQ(h.frames().size(), 3u);
  EXPECT_EQ(h.frames()[2].frame_ready, 1);
  // Parked again on the frame after it, with frame_ready set, so a client can
  // take it.
  EXPECT_EQ(h.tracker().sync_waiting, 1);
  EXPECT_EQ(h.tracker().frame_ready, 1);
  EXPECT_EQ(h.tracker().try_take_frame(), 1);
}

}  // namespace
