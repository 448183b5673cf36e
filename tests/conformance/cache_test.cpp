// The console's data cache recording (M5), done again on the simulated
// console.
#include <gtest/gtest.h>

#include "platform/utils.h"
#include "tests/conformance/program.h"
#include "tests/conformance/recording.h"

namespace conformance {
namespace {

TEST(Cache, M5_WriteBackReturnsZero) {
  Program p;
  const auto lines = p.run([&] {
    p.print(strf("sceKernelDcacheWritebackAll: %08x\n",
                 static_cast<unsigned>(sceKernelDcacheWritebackAll())));
  });
  expect_recording(lines, "sceKernelDcacheWritebackAll: 00000000\n");
}

}  // namespace
}  // namespace conformance
