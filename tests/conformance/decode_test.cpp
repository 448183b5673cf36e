// The console's decode recording (J5), done again on the simulated console
// with images made here of the recorded sizes and samplings: what the
// recording prints depends only on those, never on the pictures.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jpeg.h"
#include "tests/conformance/program.h"
#include "tests/conformance/recording.h"

namespace conformance {
namespace {

// A JPEG image of a smooth gradient, width x height, with the given
// TurboJPEG sampling.
std::vector<uint8_t> make_jpeg(int width, int height, int sampling) {
  // Tightly packed RGB, three bytes per pixel; the size is computed in size_t rather than int.
  std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // Red follows x, green y and blue x + y, each cut to 8 bits, so the pattern repeats every
      // 256 pixels.
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x + y);
    }
  }
  // TurboJPEG allocates the compressed output itself; it is copied into a vector and freed with
  // tjFree before the handle is destroyed.
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long out_bytes = 0;
  // Pitch 0 tells TurboJPEG the rows are width * 3 bytes apart; quality is 90 and no flags are
  // set.
  const int failed = tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &out_bytes,
                                 sampling, 90, 0);
  // A failed compression is reported through EXPECT_EQ, which lets the test go on.
  EXPECT_EQ(failed, 0) << tjGetErrorStr2(handle);
  std::vector<uint8_t> jpeg(out, out + out_bytes);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

// The output buffer of the recorded procedure, and what it reads back.
class Output {
 public:
  // Fill pattern marking words the decoder has not written.
  static constexpr uint32_t kUntouched = 0xCCCCCCCCu;
  // reach() examines only this many words, so the largest reach it reports is 4 * 262145 = 1048580
  // bytes, the figure the recording shows for Frame 1024x272.
  static constexpr std::size_t kScannedWords = 262145;  // 1 MiB and one word

  // The buffer holds 1024 * 512 + 1 words, about twice the span reach() examines.
  Output() : words_(1024 * 512 + 1) {}
  // Refills every word before each call, so reach() reflects only the decode that follows; returns
  // the buffer's start for use as the output pointer.
  void* fresh() {
    std::fill(words_.begin(), words_.end(), kUntouched);
    return words_.data();
  }
  // "(wrote <n> bytes, <m> per row)": how far the output reached, and where
  // the first untouched word lies.
  std::string reach() const {
    std::size_t last = 0;
    bool changed = false;
    for (std::size_t i = 0; i < kScannedWords; ++i) {
      if (words_[i] != kUntouched) {
        last = i;
        changed = true;
      }
    }
    std::size_t first_untouched = 0;
    while (changed && first_untouched < kScannedWords && words_[first_untouched] != kUntouched) {
      ++first_untouched;
    }
    return strf("(wrote %zu bytes, %zu per row)", changed ? 4 * (last + 1) : 0,
                changed ? 4 * first_untouched : 0);
  }

 private:
  std::vector<uint32_t> words_;
};

// Prints all 32 bits as eight hex digits, so negative result codes show with a leading 8.
std::string hex(int32_t value) {
  return strf("%08x", static_cast<unsigned>(value));
}

// Builds four images of the recorded sizes and samplings, runs the decode calls inside the
// simulated program, and compares the printed lines with the recording.
TEST(Jpeg, J5_Decode) {
  std::vector<uint8_t> standard = make_jpeg(480, 272, TJSAMP_420);
  std::vector<uint8_t> wide = make_jpeg(480, 272, TJSAMP_422);
  std::vector<uint8_t> gray = make_jpeg(480, 272, TJSAMP_GRAY);
  std::vector<uint8_t> small = make_jpeg(128, 256, TJSAMP_420);
  // The standard image one byte into a buffer, for the case that starts
  // one byte early.
  std::vector<uint8_t> offset(standard.size() + 1, 0);
  std::copy(standard.begin(), standard.end(), offset.begin() + 1);
  const auto standard_bytes = static_cast<uint32_t>(standard.size());
  Output output;
  Program p;
  const auto lines = p.run([&] {
    // Each call starts from a fresh output buffer, and to_output false passes a null output
    // pointer. The printed line holds the title, the result in hex and the reach.
    auto decode = [&](const std::string& title, uint8_t* data, uint32_t size, bool to_output,
                      uint32_t mode) {
      void* pixels = output.fresh();
      const int32_t result = sceJpegDecodeMJpeg(data, size, to_output ? pixels : nullptr, mode);
      p.checkpoint(strf("  %s: %s %s", title.c_str(), hex(result).c_str(), output.reach().c_str()));
    };
    auto with = [&](std::vector<uint8_t>& image, const std::string& title, uint32_t mode) {
      decode(title, image.data(), static_cast<uint32_t>(image.size()), true, mode);
    };
    // Decodes around each lifecycle call (init, create at 512x272, delete and finish) to record
    // which states accept a decode.
    p.section("Basic:");
    with(standard, "Before init", 1);
    p.checkpoint("  Init: " + hex(sceJpegInitMJpeg()));
    with(standard, "After init", 1);
    p.checkpoint("  Create: " + hex(sceJpegCreateMJpeg(512, 272)));
    with(standard, "After create", 1);
    p.checkpoint("  Delete: " + hex(sceJpegDeleteMJpeg()));
    with(standard, "After delete", 1);
    p.checkpoint("  Finish: " + hex(sceJpegFinishMJpeg()));
    with(standard, "After finish", 1);
    // Leaves an initialised decoder, created at 512x272, for every section after this one.
    sceJpegInitMJpeg();
    sceJpegCreateMJpeg(512, 272);

    p.section("Data:");
    uint8_t zeros[32] = {};
    // Input cases: null, 32 zero bytes, a valid image cut to 0 and 1 bytes, and sizes 0x7FFFFFFF
    // and 0x80000000, the latter negative when read as int32.
    decode("NULL", nullptr, 0, true, 0);
    decode("Empty", zeros, sizeof zeros, true, 0);
    decode("Size 0", standard.data(), 0, true, 0);
    decode("Size 1", standard.data(), 1, true, 0);
    decode("Huge", standard.data(), 0x7FFFFFFF, true, 0);
    decode("Negative", standard.data(), 0x80000000, true, 0);
    // The image after one leading zero byte, with that byte included in the size; this case prints
    // no reach.
    p.checkpoint("  Offset: " + hex(sceJpegDecodeMJpeg(offset.data(), standard_bytes + 1,
                                                        output.fresh(), 0)));

    p.section("Output:");
    // A null output pointer with valid input, twice in a row.
    decode("Output NULL", standard.data(), standard_bytes, false, 0);
    decode("Output NULL again", standard.data(), standard_bytes, false, 0);
    struct Frame {
      int32_t width;
      int32_t height;
    };
    for (const Frame& f : {Frame{512, 16}, Frame{480, 271}, Frame{480, 272}, Frame{480, 273},
                           Frame{479, 272}, Frame{1024, 271}, Frame{1024, 272}, Frame{0, 0},
                           Frame{-1, -1}}) {
      // Each size gets its own decoder, recreated afterwards at 512x272 so that the next case
      // starts from the same state.
      sceJpegDeleteMJpeg();
      sceJpegCreateMJpeg(f.width, f.height);
      with(standard, strf("Frame %dx%d", f.width, f.height), 0);
      sceJpegDeleteMJpeg();
      sceJpegCreateMJpeg(512, 272);
    }

    p.section("Mode:");
    // Mode -1 reaches the call as 0xFFFFFFFF after the cast to uint32_t.
    for (int32_t mode : {1, 2, 3, 999, -1}) {
      with(standard, strf("Mode %d", mode), static_cast<uint32_t>(mode));
    }

    p.section("Colors:");
    with(standard, "Standard 2x2", 1);
    with(wide, "Color 2x1", 1);
    with(gray, "Grayscale", 1);
    with(small, "Black", 1);
  });
  // Reason attached to the two lines below that may also appear with the [r] mark.
  const char* latency_why =
      "the model spends a call's latency before it looks at the arguments (sim/model/kernel/call.h)";
  // The third argument lists, for a line of the expected text, the lines accepted in its place and
  // the reason; here Huge and Negative may carry [r] instead of [x].
  expect_recording(lines, R"(
[x] Basic:
[r]   Before init: 80650020 (wrote 0 bytes, 0 per row)
[r]   Init: 00000000
[r]   After init: 80650020 (wrote 0 bytes, 0 per row)
[x]   Create: 00000000
[r]   After create: 01e00110 (wrote 556928 bytes, 1920 per row)
[x]   Delete: 00000000
[r]   After delete: 01e00110 (wrote 556928 bytes, 1920 per row)
[r]   Finish: 00000000
[r]   After finish: 80000001 (wrote 0 bytes, 0 per row)

[x] Data:
[r]   NULL: 80650023 (wrote 0 bytes, 0 per row)
[r]   Empty: 80650023 (wrote 0 bytes, 0 per row)
[r]   Size 0: 80650004 (wrote 0 bytes, 0 per row)
[r]   Size 1: 80650023 (wrote 0 bytes, 0 per row)
[x]   Huge: 80000023 (wrote 0 bytes, 0 per row)
[x]   Negative: 80000023 (wrote 0 bytes, 0 per row)
[r]   Offset: 80650023

[x] Output:
[r]   Output NULL: 80000103 (wrote 0 bytes, 0 per row)
[r]   Output NULL again: 80000103 (wrote 0 bytes, 0 per row)
[r]   Frame 512x16: 80650020 (wrote 0 bytes, 0 per row)
[r]   Frame 480x271: 80650020 (wrote 0 bytes, 0 per row)
[r]   Frame 480x272: 01e00110 (wrote 522240 bytes, 522240 per row)
[r]   Frame 480x273: 01e00110 (wrote 522240 bytes, 522240 per row)
[r]   Frame 479x272: 80650020 (wrote 0 bytes, 0 per row)
[r]   Frame 1024x271: 80650020 (wrote 0 bytes, 0 per row)
[r]   Frame 1024x272: 01e00110 (wrote 1048580 bytes, 1920 per row)
[r]   Frame 0x0: 80650020 (wrote 0 bytes, 0 per row)
[r]   Frame -1x-1: 80650020 (wrote 0 bytes, 0 per row)

[x] Mode:
[r]   Mode 1: 01e00110 (wrote 556928 bytes, 1920 per row)
[r]   Mode 2: 01e00110 (wrote 556928 bytes, 1920 per row)
[r]   Mode 3: 01e00110 (wrote 556928 bytes, 1920 per row)
[r]   Mode 999: 01e00110 (wrote 556928 bytes, 1920 per row)
[r]   Mode -1: 01e00110 (wrote 556928 bytes, 1920 per row)

[x] Colors:
[r]   Standard 2x2: 01e00110 (wrote 556928 bytes, 1920 per row)
[r]   Color 2x1: 80650016 (wrote 0 bytes, 0 per row)
[r]   Grayscale: 80650016 (wrote 0 bytes, 0 per row)
[r]   Black: 00800100 (wrote 522752 bytes, 512 per row)
)",
                   {{"[x]   Huge: 80000023 (wrote 0 bytes, 0 per row)",
                     {"[r]   Huge: 80000023 (wrote 0 bytes, 0 per row)"}, latency_why},
                    {"[x]   Negative: 80000023 (wrote 0 bytes, 0 per row)",
                     {"[r]   Negative: 80000023 (wrote 0 bytes, 0 per row)"}, latency_why}});
}

}  // namespace
}  // namespace conformance
