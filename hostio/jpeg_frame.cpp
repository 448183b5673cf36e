#include "hostio/jpeg_frame.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace tizo::io {

static_assert(std::endian::native == std::endian::little,
              "TJPF_RGBX bytes R, G, B, X form R-in-the-low-byte words only on little-endian hosts");

namespace {

// The standard Huffman tables (JPEG, Annex K.3): for each table the number
// of codes of every length from 1 to 16 bits, then the symbols in code order.
constexpr std::array<uint8_t, 16> kDcLumaBits = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<uint8_t, 12> kDcLumaValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::array<uint8_t, 16> kDcChromaBits = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::array<uint8_t, 12> kDcChromaValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::array<uint8_t, 16> kAcLumaBits = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::array<uint8_t, 162> kAcLumaValues = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr std::array<uint8_t, 16> kAcChromaBits = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::array<uint8_t, 162> kAcChromaValues = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

template <size_t N>
constexpr size_t code_count(const std::array<uint8_t, N>& bits) {
  size_t total = 0;
  for (uint8_t b : bits) total += b;
  return total;
}
static_assert(code_count(kDcLumaBits) == kDcLumaValues.size());
static_assert(code_count(kDcChromaBits) == kDcChromaValues.size());
static_assert(code_count(kAcLumaBits) == kAcLumaValues.size());
static_assert(code_count(kAcChromaBits) == kAcChromaValues.size());

// Marker, length, then per table its class/id byte, 16 counts and the symbols.
constexpr size_t kDhtPayload = 2 + 4 * (1 + 16) + 12 + 12 + 162 + 162;
constexpr size_t kDhtSize = 2 + kDhtPayload;

constexpr std::array<uint8_t, kDhtSize> make_standard_dht() {
  std::array<uint8_t, kDhtSize> out{};
  size_t pos = 0;
  out[pos++] = 0xFF;
  out[pos++] = 0xC4;
  out[pos++] = static_cast<uint8_t>(kDhtPayload >> 8);
  out[pos++] = static_cast<uint8_t>(kDhtPayload & 0xFF);
  auto add = [&](uint8_t class_id, const auto& bits, const auto& values) {
    out[pos++] = class_id;
    for (uint8_t b : bits) out[pos++] = b;
    for (uint8_t v : values) out[pos++] = v;
  };
  add(0x00, kDcLumaBits, kDcLumaValues);      // DC, table 0
  add(0x10, kAcLumaBits, kAcLumaValues);      // AC, table 0
  add(0x01, kDcChromaBits, kDcChromaValues);  // DC, table 1
  add(0x11, kAcChromaBits, kAcChromaValues);  // AC, table 1
  return out;
}

constexpr std::array<uint8_t, kDhtSize> kStandardDht = make_standard_dht();

struct MarkerWalk {
  bool ok = false;
  bool has_dht = false;
  size_t scan_start = 0;  // offset of the FF of the first SOS marker
  std::string problem;
};

// Walks the marker segments from after SOI to the first start-of-scan, noting
// whether a DHT segment comes before it. Anything that is not a well-formed
// segment there makes the frame corrupt.
MarkerWalk walk_to_first_scan(std::span<const uint8_t> jpeg) {
  MarkerWalk walk;
  size_t pos = 2;
  while (true) {
    if (pos >= jpeg.size()) {
      walk.problem = "the data ends before the first scan";
      return walk;
    }
    if (jpeg[pos] != 0xFF) {
      walk.problem = "no marker where one is expected, at byte " + std::to_string(pos);
      return walk;
    }
    const size_t marker_start = pos;
    while (pos < jpeg.size() && jpeg[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= jpeg.size()) {
      walk.problem = "the data ends before the first scan";
      return walk;
    }
    const uint8_t marker = jpeg[pos++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length field
    if (marker == 0x00 || marker == 0xD8 || marker == 0xD9) {
      walk.problem = "unexpected marker before the first scan, at byte " + std::to_string(marker_start);
      return walk;
    }
    if (pos + 2 > jpeg.size()) {
      walk.problem = "the data ends inside a marker segment";
      return walk;
    }
    const size_t length = static_cast<size_t>(jpeg[pos]) << 8 | jpeg[pos + 1];
    if (length < 2 || pos + length > jpeg.size()) {
      walk.problem = "a marker segment runs past the end of the data, at byte " + std::to_string(marker_start);
      return walk;
    }
    if (marker == 0xC4) walk.has_dht = true;
    if (marker == 0xDA) {
      walk.ok = true;
      walk.scan_start = marker_start;
      return walk;
    }
    pos += length;
  }
}

// True when decoding the frame cannot depend on tables that an earlier frame
// left in the TurboJPEG handle, and when reading its header puts into the
// handle every table decoding it would: a sequential Huffman frame (SOF0 or
// SOF1) with a single scan over all its components and nothing after that
// scan but EOI, which defines every quantisation table its components name
// and every Huffman table its scan names (a frame without a DHT segment gets
// the standard tables 0 and 1, see decode). Anything else (progressive
// frames, several scans, tables left to earlier frames, any segment this
// walk cannot follow) is false.
bool stands_alone(std::span<const uint8_t> jpeg) {
  unsigned quant_defined = 0, dc_defined = 0, ac_defined = 0;
  unsigned quant_used = 0;
  size_t components = 0;
  bool has_dht = false;
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const uint8_t marker = jpeg[pos + 1];
    const size_t length = static_cast<size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    if (length < 2 || pos + 2 + length > jpeg.size()) return false;
    const std::span<const uint8_t> body = jpeg.subspan(pos + 4, length - 2);
    if (marker == 0xDB) {  // DQT: precision and id, then 64 or 128 bytes
      for (size_t at = 0; at < body.size(); at += 1 + (body[at] >> 4 != 0 ? 128 : 64)) {
        if ((body[at] & 0x0F) > 3) return false;
        quant_defined |= 1u << (body[at] & 0x0F);
      }
    } else if (marker == 0xC4) {  // DHT: class and id, 16 counts, the symbols
      has_dht = true;
      for (size_t at = 0; at < body.size();) {
        if (at + 17 > body.size() || (body[at] >> 4) > 1 || (body[at] & 0x0F) > 3) return false;
        ((body[at] >> 4) == 0 ? dc_defined : ac_defined) |= 1u << (body[at] & 0x0F);
        size_t symbols = 0;
        for (size_t i = 1; i <= 16; ++i) symbols += body[at + i];
        at += 17 + symbols;
      }
    } else if (marker == 0xC0 || marker == 0xC1) {  // precision, size, then 3 bytes a component
      if (body.size() < 6) return false;
      components = body[5];
      if (body.size() < 6 + 3 * components) return false;
      for (size_t c = 0; c < components; ++c) {
        if (body[6 + 3 * c + 2] > 3) return false;
        quant_used |= 1u << body[6 + 3 * c + 2];
      }
    } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC) {
      return false;  // any other kind of frame
    } else if (marker == 0xDA) {  // SOS: the count, then 2 bytes a component
      if (components == 0 || body.empty() || body[0] != components || body.size() < 1 + 2 * components) return false;
      if (!has_dht) {
        dc_defined |= 0x3;
        ac_defined |= 0x3;
      }
      unsigned dc_used = 0, ac_used = 0;
      for (size_t c = 0; c < components; ++c) {
        dc_used |= 1u << (body[1 + 2 * c + 1] >> 4);
        ac_used |= 1u << (body[1 + 2 * c + 1] & 0x0F);
      }
      if ((quant_used & ~quant_defined) != 0 || (dc_used & ~dc_defined) != 0 || (ac_used & ~ac_defined) != 0) {
        return false;
      }
      // The entropy-coded data: FF 00 is a data byte, FF D0..D7 a restart,
      // FF FF a fill byte; the first other marker must end the image.
      for (size_t at = pos + 2 + length; at + 1 < jpeg.size(); ++at) {
        if (jpeg[at] != 0xFF) continue;
        const uint8_t next = jpeg[at + 1];
        if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) continue;
        return next == 0xD9;
      }
      return false;
    } else if (marker == 0x01 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD9)) {
      return false;  // segments without a length, or fill bytes: not followed here
    }
    pos += 2 + length;
  }
  return false;
}

std::string turbojpeg_error(tjhandle handle) { return tjGetErrorStr2(handle); }

}  // namespace

std::span<const uint8_t> standard_dht_segment() { return kStandardDht; }

const char* jpeg_status_text(JpegStatus status) {
  switch (status) {
    case JpegStatus::ok: return "decoded";
    case JpegStatus::empty: return "no data";
    case JpegStatus::no_soi: return "no start-of-image marker";
    case JpegStatus::too_large: return "image larger than the frame buffer";
    case JpegStatus::corrupt: return "corrupt JPEG data";
    case JpegStatus::invalid_argument: return "invalid decode arguments";
  }
  return "unknown status";
}

JpegFrameDecoder::JpegFrameDecoder() = default;

void JpegFrameDecoder::keep_decoded_frames(size_t budget_bytes) { kept_ = std::make_unique<KeptFrames>(budget_bytes); }

JpegFrameDecoder::~JpegFrameDecoder() { reset_handle(); }

// A TurboJPEG handle that failed inside the header can stay half-way through
// it, and then refuses the next image ("two SOI markers"). A fresh handle
// after every failure keeps one bad frame from spoiling the following ones.
void JpegFrameDecoder::reset_handle() {
  if (handle_ != nullptr) tjDestroy(handle_);
  handle_ = nullptr;
}

JpegDecodeResult JpegFrameDecoder::decode(std::span<const uint8_t> jpeg, uint32_t* pixels, int32_t stride_px,
                                          int32_t max_width, int32_t max_height) {
  JpegDecodeResult result;
  if (pixels == nullptr || max_width <= 0 || max_height <= 0 || stride_px < max_width ||
      stride_px > std::numeric_limits<int>::max() / 4) {
    result.status = JpegStatus::invalid_argument;
    result.detail = "pixels must be non-null, the limits positive and the stride at least the width limit "
                    "and below 2^29 pixels";
    return result;
  }
  if (jpeg.empty()) {
    result.status = JpegStatus::empty;
    return result;
  }
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
    result.status = JpegStatus::no_soi;
    return result;
  }
  result.status = JpegStatus::corrupt;
  const MarkerWalk walk = walk_to_first_scan(jpeg);
  if (!walk.ok) {
    result.detail = walk.problem;
    return result;
  }
  std::span<const uint8_t> source = jpeg;
  if (!walk.has_dht) {
    patched_.clear();
    patched_.reserve(jpeg.size() + kStandardDht.size());
    patched_.insert(patched_.end(), jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(walk.scan_start));
    patched_.insert(patched_.end(), kStandardDht.begin(), kStandardDht.end());
    patched_.insert(patched_.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(walk.scan_start), jpeg.end());
    source = patched_;
  }
  if (source.size() > 0xFFFFFFFFu) {
    result.detail = "more than 4 GiB of data";
    return result;
  }
  if (handle_ == nullptr) {
    handle_ = tjInitDecompress();
    if (handle_ == nullptr) {
      result.detail = "could not create a TurboJPEG decompressor: " + turbojpeg_error(nullptr);
      return result;
    }
  }
  const auto size = static_cast<unsigned long>(source.size());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle_, source.data(), size, &width, &height, &subsampling, &colourspace) != 0) {
    result.detail = turbojpeg_error(handle_);
    reset_handle();
    return result;
  }
  result.width = width;
  result.height = height;
  // Reading the header has put the frame's tables into the handle, as it
  // does before every decode; the kept pixels stand for the rest.
  const DecodeLimits limits{stride_px, max_width, max_height};
  if (kept_ != nullptr) {
    if (const KeptFrames::Frame* kept = kept_->find(jpeg, limits); kept != nullptr) {
      for (int r = 0; r < kept->height; ++r) {
        std::copy_n(kept->pixels.data() + static_cast<ptrdiff_t>(r) * kept->width, kept->width,
                    pixels + static_cast<ptrdiff_t>(r) * stride_px);
      }
      ++reused_;
      result.status = JpegStatus::ok;
      return result;
    }
  }
  if (width > max_width || height > max_height) {
    result.status = JpegStatus::too_large;
    return result;
  }
  if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
    result.detail = "CMYK and YCCK images are not supported";
    return result;
  }
  const int pitch_bytes = stride_px * 4;
  const int rc = tjDecompress2(handle_, source.data(), size, reinterpret_cast<unsigned char*>(pixels), width,
                               pitch_bytes, height, TJPF_RGBX, 0);
  // libjpeg-turbo fills the X byte with 0xFF; the console's decoder leaves
  // alpha 0. This also covers a frame that failed half-way.
  for (int r = 0; r < height; ++r) {
    uint32_t* row = pixels + static_cast<ptrdiff_t>(r) * stride_px;
    for (int c = 0; c < width; ++c) row[c] &= 0x00FFFFFFu;
  }
  if (rc != 0) {
    // Warnings (damaged entropy-coded data that libjpeg papered over) count
    // as corruption too: the pixels are not the frame that was sent.
    result.detail = turbojpeg_error(handle_);
    reset_handle();
    return result;
  }
  result.status = JpegStatus::ok;
  if (kept_ != nullptr && stands_alone(jpeg)) kept_->keep(jpeg, limits, width, height, pixels);
  return result;
}

}  // namespace tizo::io
