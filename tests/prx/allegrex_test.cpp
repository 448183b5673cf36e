// Which words the module check takes for instructions of the console's
// processor, across the encodings where MIPS and the Allegrex part ways.
#include <gtest/gtest.h>

#include "hostio/prx/allegrex.h"
#include "hostio/prx/elf_file.h"

namespace tizo::prx {
namespace {

struct Word {
  uint32_t word;
  bool console_has;
  const char* name;
};

const Word kWords[] = {
    // What the compiler emits for the console.
    {0x00000000, true, "sll"},        // nop
    {0x03E00008, true, "jr"},         // jr ra
    {0x27BDFFF0, true, "addiu"},      // addiu sp, sp, -16
    {0x0085001B, true, "divu"},
    {0x0007000D, true, "break"},      // break 7 after a division by zero
    {0x5485FFFE, true, "bnel"},       // MIPS II branch-likely
    {0xC4410000, true, "lwc1"},
    {0x460C0002, true, "mul.s"},
    {0x46800020, true, "cvt.s.w"},
    {0x4600103C, true, "c.cond.s"},   // c.lt.s
    {0x45010003, true, "bc1t"},
    {0x44840000, true, "mtc1"},
    {0x0000000C, true, "syscall"},
    // The Allegrex's own, some in MIPS III's 64-bit places.
    {0x00401016, true, "clz"},
    {0x0043102C, true, "max"},
    {0x0043002E, true, "msub"},
    {0x7C021420, true, "seb"},
    {0x7C000000, true, "ext"},
    {0x00221042, true, "rotr"},
    // What the console lacks.
    {0x00831016, false, "dsrlv"},     // clz's place with a second source
    {0x0043102E, false, "dsub"},      // msub's place with a destination
    {0x00000034, false, "teq"},
    {0x040C0000, false, "teqi"},
    {0xDC000000, false, "ld"},
    {0x00000038, false, "dsll"},
    {0x64000000, false, "daddiu"},
    {0xD4000000, false, "ldc1"},
    {0xF4000000, false, "sdc1"},
    {0x46000021, false, "cvt.d.s"},
    {0x70000002, false, "special2 (e.g. mul, clz of MIPS32; halt)"},
    {0x00000001, false, "movf/movt"},
    {0x45040000, false, "bc1 with condition code 1"},
    // What it has but no plugin code issues.
    {0x40000000, false, "cop0"},
    {0xD8000000, false, "ldc2"},      // the vector unit's lv.q
    // Reserved fields that must be zero.
    {0x00200000, false, "sll"},
};

TEST(Allegrex, TellsWhatTheConsolesProcessorHas) {
  for (const Word& w : kWords) {
    const InstructionVerdict verdict = classify_instruction(w.word);
    EXPECT_EQ(verdict.console_has, w.console_has) << hex32(w.word) << " " << verdict.name;
    EXPECT_EQ(verdict.name, w.name) << hex32(w.word);
    EXPECT_EQ(verdict.why.empty(), w.console_has) << hex32(w.word) << " " << verdict.why;
  }
}

}  // namespace
}  // namespace tizo::prx
