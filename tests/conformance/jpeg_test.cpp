// The console's decoder state recordings (J1-J4), each procedure done again
// on the simulated console.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/jpeg.h"
#include "tests/conformance/program.h"
#include "tests/conformance/recording.h"

namespace conformance {
namespace {

// Going through unsigned makes negative error codes print as their eight-digit bit pattern; for
// example, -1 prints as ffffffff.
std::string hex(int32_t value) {
  return strf("%08x", static_cast<unsigned>(value));
}

TEST(Jpeg, J1_InitAndFinish) {
  Program p;
  const auto lines = p.run([&] {
    p.section("Sequence:");
    p.checkpoint("  Init: " + hex(sceJpegInitMJpeg()));
    // The recording shows a second init without a finish failing with 80650042.
    p.checkpoint("  Twice: " + hex(sceJpegInitMJpeg()));
    p.checkpoint("  Finish: " + hex(sceJpegFinishMJpeg()));
    // Init succeeds again once finish has run.
    p.checkpoint("  After finish: " + hex(sceJpegInitMJpeg()));
  });
  expect_recording(lines, R"(
[x] Sequence:
[r]   Init: 00000000
[x]   Twice: 80650042
[r]   Finish: 00000000
[r]   After finish: 00000000
)");
}

TEST(Jpeg, J2_Create) {
  Program p;
  const auto lines = p.run([&] {
    p.section("Basic:");
    // Creating before init fails with 80650039, the same code later returned by a second create
    // and by an unneeded delete.
    p.checkpoint("  Before init: " + hex(sceJpegCreateMJpeg(480, 272)));
    p.checkpoint("  Init: " + hex(sceJpegInitMJpeg()));
    p.checkpoint("  After init: " + hex(sceJpegCreateMJpeg(480, 272)));
    p.checkpoint("  Twice: " + hex(sceJpegCreateMJpeg(480, 272)));
    p.checkpoint("  Delete: " + hex(sceJpegDeleteMJpeg()));
    p.checkpoint("  After delete: " + hex(sceJpegCreateMJpeg(480, 272)));
    // This delete's result is not recorded; it only clears the decoder before the size loops.
    sceJpegDeleteMJpeg();
    // The values cover the int32 extremes, negatives, zero, small values, values around 1024 and
    // large powers of two.
    const int32_t sizes[] = {static_cast<int32_t>(0x80000000), -65536, -32768, -1, 0, 1, 2, 3, 4, 5,
                             480, 512, 1023, 1024, 1025, 2048, 0x8000, 0x7FFFFFFF};
    p.section("Widths:");
    for (int32_t width : sizes) {
      // Each create is followed by a delete, so every probe starts with no decoder. In the
      // recording only widths above 1024 fail, with 80650020.
      p.checkpoint(strf("  Width %d: ", width) + hex(sceJpegCreateMJpeg(width, 272)));
      sceJpegDeleteMJpeg();
    }
    p.section("Heights:");
    for (int32_t height : sizes) {
      // Unlike the widths, every height in the recording is accepted.
      p.checkpoint(strf("  Height %d: ", height) + hex(sceJpegCreateMJpeg(480, height)));
      sceJpegDeleteMJpeg();
    }
    p.section("Total:");
    // 1024 is the largest accepted width, and here it is combined with a height of 1024.
    p.checkpoint("  Size 1024x1024: " + hex(sceJpegCreateMJpeg(1024, 1024)));
    sceJpegDeleteMJpeg();
  });
  expect_recording(lines, R"(
[x] Basic:
[x]   Before init: 80650039
[r]   Init: 00000000
[x]   After init: 00000000
[x]   Twice: 80650039
[x]   Delete: 00000000
[x]   After delete: 00000000

[x] Widths:
[x]   Width -2147483648: 00000000
[x]   Width -65536: 00000000
[x]   Width -32768: 00000000
[x]   Width -1: 00000000
[x]   Width 0: 00000000
[x]   Width 1: 00000000
[x]   Width 2: 00000000
[x]   Width 3: 00000000
[x]   Width 4: 00000000
[x]   Width 5: 00000000
[x]   Width 480: 00000000
[x]   Width 512: 00000000
[x]   Width 1023: 00000000
[x]   Width 1024: 00000000
[x]   Width 1025: 80650020
[x]   Width 2048: 80650020
[x]   Width 32768: 80650020
[x]   Width 2147483647: 80650020

[x] Heights:
[x]   Height -2147483648: 00000000
[x]   Height -65536: 00000000
[x]   Height -32768: 00000000
[x]   Height -1: 00000000
[x]   Height 0: 00000000
[x]   Height 1: 00000000
[x]   Height 2: 00000000
[x]   Height 3: 00000000
[x]   Height 4: 00000000
[x]   Height 5: 00000000
[x]   Height 480: 00000000
[x]   Height 512: 00000000
[x]   Height 1023: 00000000
[x]   Height 1024: 00000000
[x]   Height 1025: 00000000
[x]   Height 2048: 00000000
[x]   Height 32768: 00000000
[x]   Height 2147483647: 00000000

[x] Total:
[x]   Size 1024x1024: 00000000
)");
}

TEST(Jpeg, J3_Delete) {
  Program p;
  const auto lines = p.run([&] {
    p.section("Basic:");
    p.checkpoint("  Before init: " + hex(sceJpegDeleteMJpeg()));
    p.checkpoint("  Init: " + hex(sceJpegInitMJpeg()));
    // After init but before any create, a delete fails with 80650039.
    p.checkpoint("  After init: " + hex(sceJpegDeleteMJpeg()));
    p.checkpoint("  Create: " + hex(sceJpegCreateMJpeg(480, 272)));
    p.checkpoint("  After delete: " + hex(sceJpegDeleteMJpeg()));
    // A second delete fails with the same code as one made before init.
    p.checkpoint("  Twice: " + hex(sceJpegDeleteMJpeg()));
  });
  expect_recording(lines, R"(
[x] Basic:
[x]   Before init: 80650039
[r]   Init: 00000000
[x]   After init: 80650039
[x]   Create: 00000000
[x]   After delete: 00000000
[x]   Twice: 80650039
)");
}

TEST(Jpeg, J4_Finish) {
  Program p;
  const auto lines = p.run([&] {
    p.section("Sequence:");
    p.checkpoint("  Init: " + hex(sceJpegInitMJpeg()));
    p.checkpoint("  Finish: " + hex(sceJpegFinishMJpeg()));
    p.checkpoint("  Twice: " + hex(sceJpegFinishMJpeg()));
    p.section("In use:");
    // This is a re-init after the finish above, and its result is not recorded.
    sceJpegInitMJpeg();
    p.checkpoint("  Create: " + hex(sceJpegCreateMJpeg(480, 272)));
    // Finish fails with 80650039 while a decoder exists, and succeeds once it has been deleted.
    p.checkpoint("  Finish in use: " + hex(sceJpegFinishMJpeg()));
    p.checkpoint("  Delete: " + hex(sceJpegDeleteMJpeg()));
    p.checkpoint("  Finish deleted: " + hex(sceJpegFinishMJpeg()));
  });
  expect_recording(lines, R"(
[x] Sequence:
[r]   Init: 00000000
[r]   Finish: 00000000
[x]   Twice: 80650039

[x] In use:
[r]   Create: 00000000
[x]   Finish in use: 80650039
[x]   Delete: 00000000
[r]   Finish deleted: 00000000
)");
}

}  // namespace
}  // namespace conformance
