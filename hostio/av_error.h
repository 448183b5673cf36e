// FFmpeg's own words for one of its error codes, for messages that name what
// failed. Host code, for the files in hostio/ that call FFmpeg's libraries.
#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace tizo::io {

inline std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace tizo::io
