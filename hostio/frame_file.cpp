#include "hostio/frame_file.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <system_error>
#include <vector>

#include "analysis/pixel_stages.h"
#include "hostio/png_file.h"

namespace tizo::io {

namespace {

std::string size_text(int64_t width, int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string wrong_size(int64_t width, int64_t height) {
  return "image is " + size_text(width, height) + " pixels, expected " + size_text(kFrameCols, kFrameRows);
}

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) {
    error = "cannot read: " + ec.message();
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    error = "cannot read: is a directory";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() <= kMaxFrameFileBytes) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = "cannot read: input error";
    return false;
  }
  if (bytes.size() > kMaxFrameFileBytes) {
    error = "file is over " + std::to_string(kMaxFrameFileBytes >> 20) + " MiB, far too large for a " +
            size_text(kFrameCols, kFrameRows) + " frame";
    return false;
  }
  return true;
}

}  // namespace

FrameLoad load_frame_file(const std::filesystem::path& path, JpegFrameDecoder& decoder, uint32_t* pixels) {
  FrameLoad load;
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, load.error)) return load;
  if (bytes.empty()) {
    load.error = "file is empty";
    return load;
  }

  const PngReadResult png = read_png_rgb(bytes, kFrameCols, kFrameRows);
  if (png.status != PngStatus::not_png) {
    load.width = static_cast<int32_t>(png.width);
    load.height = static_cast<int32_t>(png.height);
    if (png.status == PngStatus::corrupt) {
      load.error = "corrupt PNG: " + png.detail;
    } else if (png.status == PngStatus::too_large || png.width != kFrameCols || png.height != kFrameRows) {
      load.error = wrong_size(png.width, png.height);
    } else {
      for (int i = 0; i < kFramePixels; ++i) {
        const uint8_t* p = &png.rgb[static_cast<size_t>(i) * 3];
        pixels[i] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
      }
      load.ok = true;
    }
    return load;
  }

  const JpegDecodeResult jpeg = decoder.decode(bytes, pixels, kFrameCols, kFrameCols, kFrameRows);
  load.width = jpeg.width;
  load.height = jpeg.height;
  switch (jpeg.status) {
    case JpegStatus::ok:
      if (jpeg.width == kFrameCols && jpeg.height == kFrameRows) {
        load.ok = true;
      } else {
        load.error = wrong_size(jpeg.width, jpeg.height);
      }
      break;
    case JpegStatus::too_large:
      load.error = wrong_size(jpeg.width, jpeg.height);
      break;
    case JpegStatus::no_soi:
      load.error = "not a JPEG or PNG image (no JPEG start-of-image marker, no PNG signature)";
      break;
    case JpegStatus::empty:
    case JpegStatus::corrupt:
    case JpegStatus::invalid_argument:
      load.error = std::string("corrupt JPEG: ") + (jpeg.detail.empty() ? jpeg_status_text(jpeg.status) : jpeg.detail);
      break;
  }
  return load;
}

}  // namespace tizo::io
