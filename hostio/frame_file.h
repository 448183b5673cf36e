// Loading a 160x120 camera frame from a JPEG or PNG file into the console's
// 32-bit pixel words (R in bits 0-7, G 8-15, B 16-23, alpha 0), row stride
// kFrameCols.
//
// Host code. The format is told by the file's first bytes, not its name. JPEG
// goes through JpegFrameDecoder, so camera frames without Huffman tables load
// as the console decodes them; PNG goes through read_png_rgb. Images of any
// other size are refused with a message that gives their size. Errors are
// values, never exceptions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "hostio/jpeg_frame.h"
#include "hostio/result.h"

namespace tizo::io {

// Files larger than this are refused; a 160x120 frame takes a few KB.
inline constexpr uintmax_t kMaxFrameFileBytes = 64u << 20;

// Reads path into pixels, which has room for kFramePixels words. A failure
// says what is wrong with the file (e.g. "image is 320x240 pixels, expected
// 160x120"), and pixels may then hold part of an image.
tizo::Result<void> load_frame_file(const std::filesystem::path& path, JpegFrameDecoder& decoder, uint32_t* pixels);

}  // namespace tizo::io
