// The skin classifier's arithmetic, shared by every form of it inside
// analysis/: the BT.601 Cb and Cr rows in single precision and the byte ranges
// that count as skin.
//
// Cb = ((R * kCbFromR + G * kCbFromG) + B * kCbFromB) + 128, and Cr likewise,
// with every product and sum rounded to single precision on its own, in this
// order. A chroma byte is the value truncated toward zero, low 8 bits kept. A
// pixel is skin when its Cb byte lies in 85..127 and its Cr byte in 135..173.
//
// Internal to analysis/: callers outside use pixel_stages.h and skin_pass.h.
// Nothing here allocates, blocks or calls the platform.
#pragma once

#include <bit>
#include <cstdint>

namespace chroma {

// The single-precision values nearest to -0.148, -0.291, 0.439, -0.368 and
// -0.071, given by their bit patterns so that no compiler or library rounding
// of decimal literals can move them.
inline constexpr float kCbFromR = std::bit_cast<float>(0xBE178D50u);
inline constexpr float kCbFromG = std::bit_cast<float>(0xBE94FDF4u);
inline constexpr float kCbFromB = std::bit_cast<float>(0x3EE0C49Cu);
inline constexpr float kCrFromR = kCbFromB;
inline constexpr float kCrFromG = std::bit_cast<float>(0xBEBC6A7Fu);
inline constexpr float kCrFromB = std::bit_cast<float>(0xBD916873u);

inline constexpr uint8_t kCbLowest = 85, kCbHighest = 127;
inline constexpr uint8_t kCrLowest = 135, kCrHighest = 173;

inline constexpr uint8_t kSkin = 0x00;
inline constexpr uint8_t kOther = 0xFF;

inline uint32_t red(uint32_t pixel) { return pixel & 0xFFu; }
inline uint32_t green(uint32_t pixel) { return (pixel >> 8) & 0xFFu; }
inline uint32_t blue(uint32_t pixel) { return (pixel >> 16) & 0xFFu; }

// The build turns off floating-point contraction, so no fused multiply-add
// merges two of these roundings. The value always lies in 16..240, so the
// truncated integer fits a byte and nothing is lost by keeping the low 8 bits.
inline uint8_t byte_of(float r, float g, float b, float from_r, float from_g, float from_b) {
  const float value = ((r * from_r + g * from_g) + b * from_b) + 128.0f;
  return static_cast<uint8_t>(static_cast<int32_t>(value) & 0xFF);
}

inline uint8_t cb_byte(uint32_t r, uint32_t g, uint32_t b) {
  return byte_of(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), kCbFromR, kCbFromG,
                 kCbFromB);
}

inline uint8_t cr_byte(uint32_t r, uint32_t g, uint32_t b) {
  return byte_of(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), kCrFromR, kCrFromG,
                 kCrFromB);
}

inline bool cb_in_range(uint8_t cb) { return cb >= kCbLowest && cb <= kCbHighest; }
inline bool cr_in_range(uint8_t cr) { return cr >= kCrLowest && cr <= kCrHighest; }

// The mask byte of one pixel, computed per pixel in full.
inline uint8_t mask_byte(uint32_t pixel) {
  const uint32_t r = red(pixel), g = green(pixel), b = blue(pixel);
  return cb_in_range(cb_byte(r, g, b)) && cr_in_range(cr_byte(r, g, b)) ? kSkin : kOther;
}

}  // namespace chroma
