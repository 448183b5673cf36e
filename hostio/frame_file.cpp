/*
 * Loads one 160x120 frame file into pixel words. read_file reads the whole file into memory with a
 * size cap. load_frame_file then tries it as PNG first and hands it to the JPEG decoder only when
 * read_png_rgb reports no PNG signature. Both paths report a size mismatch through wrong_size,
 * which gives the image's own size.
 */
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

using Bytes = std::vector<uint8_t>;

tizo::Result<Bytes> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return tizo::failure<Bytes>("cannot read: " + ec.message());
  if (std::filesystem::is_directory(status)) return tizo::failure<Bytes>("cannot read: is a directory");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return tizo::failure<Bytes>(std::string("cannot read: ") + std::strerror(errno));
  Bytes bytes;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() <= kMaxFrameFileBytes) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // The error flag is read before fclose, since the stream cannot be queried once it is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return tizo::failure<Bytes>("cannot read: input error");
  if (bytes.size() > kMaxFrameFileBytes) {
    // kMaxFrameFileBytes >> 20 turns bytes into MiB: 64 << 20 gives "file is over 64 MiB".
    return tizo::failure<Bytes>("file is over " + std::to_string(kMaxFrameFileBytes >> 20) +
                                " MiB, far too large for a " + size_text(kFrameCols, kFrameRows) + " frame");
  }
  return tizo::success(std::move(bytes));
}

}  // namespace

tizo::Result<void> load_frame_file(const std::filesystem::path& path, JpegFrameDecoder& decoder, uint32_t* pixels) {
  const tizo::Result<Bytes> read = read_file(path);
  if (!read.ok()) return tizo::failure<void>(read.error);
  const Bytes& bytes = *read.value;
  if (bytes.empty()) return tizo::failure<void>("file is empty");

  const PngReadResult png = read_png_rgb(bytes, kFrameCols, kFrameRows);
  if (png.status != PngStatus::not_png) {
    if (png.status == PngStatus::corrupt) return tizo::failure<void>("corrupt PNG: " + png.detail);
    // A PNG whose size is over the limits and one of the wrong size get the same message, giving
    // the size the PNG reader reported.
    if (png.status == PngStatus::too_large || png.width != kFrameCols || png.height != kFrameRows) {
      return tizo::failure<void>(wrong_size(png.width, png.height));
    }
    for (int i = 0; i < kFramePixels; ++i) {
      const uint8_t* p = &png.rgb[static_cast<size_t>(i) * 3];
      // R goes in the low byte and alpha stays 0: the RGB bytes 10, 20, 30 become 0x001E140A.
      pixels[i] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    }
    return tizo::success();
  }

  const JpegDecodeResult jpeg = decoder.decode(bytes, pixels, kFrameCols, kFrameCols, kFrameRows);
  switch (jpeg.status) {
    case JpegStatus::ok:
      if (jpeg.width == kFrameCols && jpeg.height == kFrameRows) return tizo::success();
      return tizo::failure<void>(wrong_size(jpeg.width, jpeg.height));
    case JpegStatus::too_large:
      return tizo::failure<void>(wrong_size(jpeg.width, jpeg.height));
    case JpegStatus::no_soi:
      return tizo::failure<void>("not a JPEG or PNG image (no JPEG start-of-image marker, no PNG signature)");
    // These statuses, and the corrupt cases, fall through to one message that uses the decoder's
    // detail, or else the status text.
    case JpegStatus::empty:
    case JpegStatus::corrupt:
    case JpegStatus::invalid_argument:
      break;
  }
  return tizo::failure<void>(std::string("corrupt JPEG: ") +
                             (jpeg.detail.empty() ? jpeg_status_text(jpeg.status) : jpeg.detail));
}

}  // namespace tizo::io
