// Whole clips as the console's camera would film them: the frames a camera
// delivers at its 30 frames a second (hostio/camera_frames.h).
//
// read_video_clip reads any video libavformat reads (hostio/video_decoder.h)
// and places the clip's pictures on the camera's clock by their own times:
// camera frame k (at k/30 s) is the last picture shown at or before that time,
// so pictures are repeated or dropped as the rates differ (times within a
// millisecond count as the same). The clip lasts from its first picture to the
// end of its last (one mean picture interval after it), so a 1 s clip gives 30
// frames whatever its rate.
//
// read_image_folder gives one frame per *.jpg, *.jpeg or *.png file of a
// folder, in name order; a JPEG file already in the camera's form is its own
// frame, byte for byte.
//
// Host-only. A failure of either names the input; an input with no picture at
// all is one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostio/camera_frames.h"
#include "hostio/result.h"

namespace tizo::io {

using CameraFrames = std::vector<std::vector<uint8_t>>;

// A clip that keeps no times of its own (a raw stream) is timed at
// untimed_fps pictures a second; *untimed (when not null) says whether it was.
Result<CameraFrames> read_video_clip(const std::string& path, double untimed_fps = kCameraFps,
                                     bool* untimed = nullptr);
Result<CameraFrames> read_image_folder(const std::string& path);

// The number of camera frames of a clip lasting duration_us: those whose time
// k/30 s falls before its end (at least one).
uint64_t camera_frames_in(int64_t duration_us);

}  // namespace tizo::io
