// Where tizo-sim run's camera pictures come from (--clip, --clip-as-is).
//
// open_clip takes a folder of pictures (one picture per file) or any video
// file FFmpeg's libraries read, and gives what the console's camera would
// deliver (hostio/video_clip.h). A raw Motion-JPEG stream whose every image is
// in the camera's form already is taken as it is, one image per picture, as
// it always was. as_is skips every conversion: the JPEG images of a stream or
// a folder go to the camera byte for byte, whatever their size or form.
//
// The cross build has no video I/O: it takes streams and folders of JPEG
// files as they are, as with as_is. Host-only; messages name the path.
#pragma once

#include <memory>
#include <string>

#include "hostio/result.h"
#include "sim/model/devices/frame_source.h"

namespace tizo::tools {

// Pictures that keep no times of their own (the images of a stream or a
// folder, a raw stream FFmpeg reads) are taken at fps a second, 0 meaning the
// camera's 30; *untimed says whether the clip's were.
tizo::Result<std::unique_ptr<sim::FrameSource>> open_clip(const std::string& path, bool as_is, double fps,
                                                          bool* untimed);

}  // namespace tizo::tools
