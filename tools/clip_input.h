// Where tizo-sim run's camera pictures come from (--clip, --clip-as-is).
//
// open_clip takes a folder of pictures (one frame per file) or any video file
// FFmpeg's libraries read, and gives what the console's camera would deliver
// (hostio/video_clip.h). A raw Motion-JPEG stream whose every image is in the
// camera's form already is taken as it is, one frame per image, as it always
// was. as_is skips every conversion: the JPEG images of a stream or a folder
// go to the camera byte for byte, whatever their size or form.
//
// The cross build has no video I/O: it takes streams and folders of JPEG
// files as they are, as with as_is. Host-only; messages name the path.
#pragma once

#include <memory>
#include <string>

#include "sim/model/devices/frame_source.h"

namespace tizo::tools {

std::unique_ptr<sim::FrameSource> open_clip(const std::string& path, bool as_is, std::string* error);

}  // namespace tizo::tools
