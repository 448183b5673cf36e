/*
 * Decodes PNG data held in memory into packed 8-bit RGB with libpng's read API, and writes gray or
 * RGB images with its simplified png_image API. read_png_rgb checks the signature, creates libpng
 * state in a ReadStructs that frees it on every return, reads and converts the header through
 * read_header, enforces the size limits, then points row pointers into the result buffer and calls
 * read_pixels. The two functions that arm setjmp hold only plain values. on_error copies libpng's
 * message into the shared ReadContext before jumping back, so a failure surfaces as a false return
 * with its text in the context. write_png validates the sizes and hands the whole buffer to
 * png_image_write_to_file.
 */
#include "hostio/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace tizo::io {

namespace {

// Where libpng reads from and where its error message goes. Plain data only:
// libpng reports errors by longjmp, which must not skip C++ destructors, so
// the functions that call into libpng with setjmp armed hold nothing else.
struct ReadContext {
  const uint8_t* data;
  size_t size;
  // Bytes already handed to libpng; read_bytes keeps it at most size.
  size_t pos;
  // libpng's latest error message, truncated to fit.
  char message[200];
};

void read_bytes(png_structp png, png_bytep out, size_t count) {
  auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
  // Compared against the remaining bytes, size - pos, which cannot wrap because pos never exceeds
  // size; a request past the end raises a libpng error instead of copying.
  if (count > context->size - context->pos) png_error(png, "the file ends early");
  std::memcpy(out, context->data + context->pos, count);
  context->pos += count;
}

void on_error(png_structp png, png_const_charp message) {
  auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  // Jumps back to the setjmp armed in read_header or read_pixels; libpng requires that its error
  // handler not return normally.
  png_longjmp(png, 1);
}

// Warnings are dropped, so they neither print nor stop decoding.
void on_warning(png_structp, png_const_charp) {}

// Reads the header and sets up the conversion to 8-bit RGB. Returns false
// (with the message in the context) when libpng fails.
bool read_header(png_structp png, png_infop info, uint32_t* width, uint32_t* height) {
  // Each function arms its own jump buffer because a longjmp lands in the most recent setjmp; any
  // libpng error below makes this return false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  const int colour = png_get_color_type(png, info);
  // Palette indices become their RGB entries; gray samples of 1, 2 or 4 bits are scaled to 8 and
  // then copied into three channels.
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  // 16-bit samples keep their high byte.
  if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
  if ((colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_strip_alpha(png);
  // Lets png_read_image deliver interlaced images as final, de-interlaced rows in one call.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // After the transforms every accepted input must be 3 channels of 8 bits, i.e. width*3 bytes per
  // row (width 100 gives 300); anything else becomes a libpng error with this message.
  if (png_get_channels(png, info) != 3 || png_get_rowbytes(png, info) != *width * 3u) {
    png_error(png, "the image does not convert to 8-bit RGB");
  }
  return true;
}

bool read_pixels(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

class ReadStructs {
 public:
  explicit ReadStructs(ReadContext* context) {
    // The context is both the error pointer and the read pointer, so on_error and read_bytes share
    // the same buffer and position.
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, context, on_error, on_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (png_ != nullptr) png_set_read_fn(png_, context, read_bytes);
  }
  // info_ is passed only when it was created.
  ~ReadStructs() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  ReadStructs(const ReadStructs&) = delete;
  ReadStructs& operator=(const ReadStructs&) = delete;

  bool ready() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

PngReadResult read_png_rgb(std::span<const uint8_t> png, uint32_t max_width, uint32_t max_height) {
  PngReadResult result;
  // Fewer than 8 bytes cannot hold the signature, so they are not_png rather than corrupt.
  if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0) {
    result.status = PngStatus::not_png;
    return result;
  }
  ReadContext context{png.data(), png.size(), 0, {}};
  ReadStructs structs(&context);
  if (!structs.ready()) {
    result.detail = "libpng could not allocate its state";
    return result;
  }
  if (!read_header(structs.png(), structs.info(), &result.width, &result.height)) {
    result.detail = context.message;
    return result;
  }
  // Refused after the header and before the pixel buffer below is allocated; the header's width
  // and height stay in the result.
  if (result.width > max_width || result.height > max_height) {
    result.status = PngStatus::too_large;
    return result;
  }
  // Computed in size_t so that width*3*height does not wrap in 32 bits.
  const size_t row_bytes = size_t{result.width} * 3;
  result.rgb.assign(row_bytes * result.height, 0);
  std::vector<png_bytep> rows(result.height);
  // Each row pointer aims into the packed output, so libpng writes the pixels straight into
  // result.rgb.
  for (uint32_t r = 0; r < result.height; ++r) rows[r] = result.rgb.data() + r * row_bytes;
  if (!read_pixels(structs.png(), structs.info(), rows.data())) {
    // Partly decoded pixels are discarded; status keeps its default, corrupt.
    result.rgb.clear();
    result.detail = context.message;
    return result;
  }
  result.status = PngStatus::ok;
  return result;
}

tizo::Result<void> write_png(const std::filesystem::path& path, std::span<const uint8_t> pixels, uint32_t width,
                             uint32_t height, PngPixels kind, PngEffort effort) {
  const uint32_t channels = kind == PngPixels::rgb8 ? 3 : 1;
  // The buffer must hold at least width*height*channels bytes; e.g. 4x2 RGB needs 24.
  if (width == 0 || height == 0 || pixels.size() < size_t{width} * height * channels) {
    return tizo::failure<void>("no image to write (" + std::to_string(width) + "x" + std::to_string(height) +
                               " pixels, " + std::to_string(pixels.size()) + " bytes)");
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = kind == PngPixels::rgb8 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  image.flags = effort == PngEffort::fast ? PNG_IMAGE_FLAG_FAST : 0;
  // Row stride 0 tells the simplified API that rows are packed. On failure image.message is copied
  // before png_image_free releases the image.
  if (png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return tizo::failure<void>("cannot write " + path.string() + ": " + message);
  }
  return tizo::success();
}

}  // namespace tizo::io
