// sceJpeg: the Motion-JPEG decoder.
//
// A small state machine: init (state 1), create (state 2), decode any number
// of frames, delete (back to 1), finish (back to 0). A call in the wrong state
// returns kJpegInvalidState. Decoding blocks for a few hundred microseconds.
#pragma once

#include <cstdint>

extern "C" {

int32_t sceJpegInitMJpeg(void);
int32_t sceJpegFinishMJpeg(void);

// Creates the decoder for frames of at most width x height pixels. The row
// stride of every decoded image is width pixels.
int32_t sceJpegCreateMJpeg(int32_t width, int32_t height);
int32_t sceJpegDeleteMJpeg(void);

// Decodes size_bytes of jpeg into 32-bit pixels (R in bits 0-7, G 8-15,
// B 16-23, alpha 0), never writing more than width x height pixels; returns
// (image width << 16) | image height. A frame larger than the created size
// writes nothing and fails; a corrupt one fails and may have written part.
// mode 0 decodes any sampling; the console refuses all but 4:2:0 in mode 1.
int32_t sceJpegDecodeMJpeg(uint8_t* jpeg, uint32_t size_bytes, void* pixels, uint32_t mode);

}  // extern "C"
