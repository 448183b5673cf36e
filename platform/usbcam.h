// sceUsbCam: the USB camera's video.
//
// Results are 0 (or a byte count) on success, a negative error otherwise.
#pragma once

#include <cstdint>

extern "C" {

// The record that the video set-up takes: twelve signed 32-bit words.
struct CamVideoSetup {
  int32_t size;            // size of this record in bytes: 48
  int32_t resolution;      // 0 = 160x120 ... 8 = 360x272
  int32_t frame_rate;      // 0 = 3.75 fps ... 6 = 30 fps, 7 = 60 fps
  int32_t white_balance;   // 0 automatic, 1 daylight, 2 fluorescent, 3 incandescent
  int32_t saturation;      // 0..255
  int32_t brightness;      // 0..255
  int32_t contrast;        // 0..255
  int32_t sharpness;       // 0..255
  int32_t effect_mode;     // 0 none, 1 negative, 2 black and white, 3 sepia, 4-6 tints
  int32_t frame_size;      // largest compressed frame the caller can take, in bytes
  int32_t reserved;        // passed as 1
  int32_t exposure_level;  // 0 = +2.0 EV ... 8 = 0.0 EV ... 16 = -2.0 EV
};

// Checks the record and takes work_area (work_area_size bytes) for the
// camera's own use until video stops. Does not wait for frames.
int32_t sceUsbCamSetupVideo(CamVideoSetup* setup, void* work_area, int32_t work_area_size);

// Switches the automatic image reversal (by lens direction) on (1) or off (0).
int32_t sceUsbCamAutoImageReverseSW(int32_t on);

// Starts or stops the video stream.
int32_t sceUsbCamStartVideo(void);
int32_t sceUsbCamStopVideo(void);

// Returns 1 when the lens faces the user, 0 otherwise.
int32_t sceUsbCamGetLensDirection(void);

// Blocks until the next frame has arrived, copies it into buffer and returns
// its length in bytes. A frame longer than size_bytes is an error.
int32_t sceUsbCamReadVideoFrameBlocking(uint8_t* buffer, uint32_t size_bytes);

}  // extern "C"

static_assert(sizeof(CamVideoSetup) == 48, "the video set-up record is twelve words");

// Codes of the set-up record, and the work area video needs.
inline constexpr int32_t kCamResolution160x120 = 0;
inline constexpr int32_t kCamFrameRate30 = 6;
inline constexpr int32_t kCamWorkAreaBytes = 0x11000;
