// The preview overlay: the camera image and a red cross in the screen's corner.
//
// One pass copies the tracker's latest frame, unscaled, into the top-left
// 160x120 pixels of the frame buffer on display (in format 3 the frame
// itself, in the 16-bit formats its 16-bit preview, converted for formats 1
// and 2, so the tracker must make the preview, as every tracker the manager
// binds does) and draws a cross through the centre of the region box: a
// horizontal arm across the box's width on the centre row and a vertical arm
// across its height on the centre column. It
// waits for the start of a vertical blank first, so at most one pass runs per
// displayed frame. A pass draws only while the tracker has a frame of its
// camera's stream ready (frame_ready): never before its first frame, nor
// while the stream is lost.
//
// The display takes a game's new frame buffer (format, width) at the start of
// a vertical blank, and a pass begins just after one and ends long before the
// next, so it draws in one layout; the frame buffer is read once per pass.
//
// Runs on the monitor thread. The capture thread may be writing the frame and
// the box meanwhile, so a pass can show parts of two frames; no lock is taken.
// The manager may withdraw the tracker while the pass is blocked in a platform
// call: the pass then ends without touching the tracker again.
#pragma once

#include <cstdint>

class SkinTracker;

// The centre of the box that the last pass drew, x then y.
extern int32_t g_center[2];

// The colour of the cross in each display pixel format.
inline constexpr uint16_t kCross565 = 0x00FF;
inline constexpr uint16_t kCross5551 = 0x801F;
inline constexpr uint16_t kCross4444 = 0xF00F;
inline constexpr uint32_t kCross8888 = 0xFF0000FF;

// Runs one pass for tracker, which must be the one published in g_tracker.
void draw_overlay(SkinTracker* tracker);
