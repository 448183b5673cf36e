// Bringing the camera stack up and down, and the capture loop.
//
// Every platform result is ignored unless a step below tests it: a failed
// start leaves what it set up in place, and the capture loop retries set-ups
// and reads without end.
#include "analysis/frame_stages.h"
#include "analysis/skin_pass.h"
#include "platform/jpeg.h"
#include "platform/threadman.h"
#include "platform/usb.h"
#include "platform/usbcam.h"
#include "platform/utility.h"
#include "platform/utils.h"
#include "tracker/skin_tracker.h"

namespace {

constexpr const char* kUsbBusDriver = "USBBusDriver";
constexpr const char* kUsbAccBaseDriver = "USBAccBaseDriver";
constexpr const char* kUsbCamDriver = "USBCamDriver";
constexpr const char* kUsbCamMicDriver = "USBCamMicDriver";

constexpr int32_t kCaptureStackBytes = 0x8000;

// Eleven reads in a row that fail mean the stream is lost.
constexpr int kReadAttempts = 11;

constexpr uint32_t kLoopDelayUs = 10;
constexpr uint32_t kUsbPollDelayUs = 1000;
// A short sleep after each stage lets any other ready thread run.
constexpr uint32_t kStageDelayUs = 3;

constexpr int32_t kUsbStateMask = 0xF;

// 160x120 Motion-JPEG at 30 fps with the camera's picture settings.
CamVideoSetup make_video_setup() {
  CamVideoSetup setup{};
  setup.size = static_cast<int32_t>(sizeof(CamVideoSetup));
  setup.resolution = kCamResolution160x120;
  setup.frame_rate = kCamFrameRate30;
  setup.white_balance = 0;    // automatic
  setup.saturation = 252;
  setup.brightness = 152;
  setup.contrast = 76;
  setup.sharpness = 0;
  setup.effect_mode = 0;      // none
  setup.frame_size = static_cast<int32_t>(kMjpegFrameSize);
  setup.reserved = 1;
  setup.exposure_level = 8;   // 0.0 EV
  return setup;
}

void stage_pause() { sceKernelDelayThread(kStageDelayUs); }

}  // namespace

bool SkinTracker::start(uint8_t priority) {
  sceUtilityLoadUsbModule(kUsbModuleAccessoryBase);
  sceUtilityLoadUsbModule(kUsbModuleCamera);
  sceUtilityLoadAvModule(kAvModuleCodec);

  sceUsbStart(kUsbBusDriver, 0, nullptr);
  sceUsbStart(kUsbAccBaseDriver, 0, nullptr);
  sceUsbStart(kUsbCamDriver, 0, nullptr);
  sceUsbStart(kUsbCamMicDriver, 0, nullptr);

  if (sceUsbActivate(kUsbCamProductId) < 0) {
    return false;
  }
  if (sceJpegInitMJpeg() < 0) {
    return false;
  }
  if (sceJpegCreateMJpeg(kFrameCols, kDecoderRows) < 0) {
    return false;
  }
  video_thid = sceKernelCreateThread(kCaptureThreadName, &SkinTracker::video_thread_entry, priority,
                                     kCaptureStackBytes, 0, nullptr);
  if (video_thid < 0) {
    return false;
  }
  return sceKernelStartThread(video_thid, 0, nullptr) >= 0;
}

void SkinTracker::stop(uint32_t unload) {
  // The capture thread goes first, wherever it is, so that nothing uses the
  // decoder or the camera while they are taken down.
  if (video_thid >= 0) {
    sceKernelTerminateDeleteThread(video_thid);
  }
  if (sceJpegDeleteMJpeg() >= 0) {
    sceJpegFinishMJpeg();
  }
  sceUsbDeactivate(kUsbCamProductId);
  // The bus driver stays: other users of the port share it.
  sceUsbStop(kUsbCamMicDriver, 0, nullptr);
  sceUsbStop(kUsbCamDriver, 0, nullptr);
  sceUsbStop(kUsbAccBaseDriver, 0, nullptr);
  if ((unload & 0xFFu) != 0) {
    sceUtilityUnloadUsbModule(kUsbModuleCamera);
    sceUtilityUnloadUsbModule(kUsbModuleAccessoryBase);
    sceUtilityUnloadAvModule(kAvModuleCodec);
  }
  if (sync_on == 1) {
    sceKernelSignalSema(sync_sema, 1);
    sceKernelDeleteSema(sync_sema);
  }
}

int32_t SkinTracker::video_thread_entry(uint32_t /*args*/, void* /*argp*/) {
  g_instance->video_main();
  return 0;
}

void SkinTracker::video_main() {
  // Filling the table costs about two million instructions (some 7 ms on the
  // console), once per tracker, here on the least urgent of the plugin's
  // threads and before the camera is set up; every frame after it then takes
  // under a quarter of the instructions.
  const SkinTable* table = nullptr;
  if (skin_table_used()) {
    build_skin_table(skin_table);
    table = &skin_table;
  }
  CamVideoSetup setup = make_video_setup();
  for (;;) {
    sceKernelDelayThread(kLoopDelayUs);
    while ((sceUsbGetState() & kUsbStateMask) != kUsbStateConnectionEstablished) {
      sceKernelDelayThread(kUsbPollDelayUs);
    }
    if (sceUsbCamSetupVideo(&setup, cam_work, static_cast<int32_t>(kCamWorkSize)) < 0) {
      frame_ready = 0;
      continue;
    }
    sceUsbCamAutoImageReverseSW(1);
    if (sceUsbCamStartVideo() < 0) {
      frame_ready = 0;
      continue;
    }

    for (;;) {
      lens_direction = sceUsbCamGetLensDirection() != 0 ? 1 : 0;
      int32_t length = -1;
      for (int attempt = 0; attempt < kReadAttempts && length < 0; ++attempt) {
        length = sceUsbCamReadVideoFrameBlocking(mjpeg_frame, kMjpegFrameSize);
      }
      if (length < 0) {
        // The stream is lost. With the hand-off on, the first frame of the
        // next stream must pass without a client: none could take a frame
        // parked while frame_ready is 0.
        if (sync_on == 1) {
          sceKernelSignalSema(sync_sema, 1);
        }
        sceUsbCamStopVideo();
        frame_ready = 0;
        break;
      }

      sceKernelDcacheWritebackAll();
      sceJpegDecodeMJpeg(mjpeg_frame, static_cast<uint32_t>(length), decode_buf, 0);
      const FrameBuffers buffers = {decode_buf, image,    mask, col_hist,
                                    row_hist,   make_preview == 1 ? preview565 : nullptr, &box};
      const FrameSettings settings = {block_filter_on == 1, block_size, block_threshold, row_threshold,
                                      col_threshold};
      analyze_decoded_frame(buffers, settings, table, [](FrameStage) { stage_pause(); });
      if (sync_on == 1) {
        sync_waiting = 1;
        sceKernelWaitSema(sync_sema, 1, nullptr);
        sync_taken = 0;
        sync_waiting = 0;
      }
      frame_ready = 1;
    }
  }
}
