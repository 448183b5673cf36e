// Which 32-bit words are instructions the console's processor (the Allegrex)
// has, for checking a module's code.
//
// Accepted: MIPS II's user instructions without the ones the Allegrex lacks
// (traps, 64-bit operations, double precision, coprocessors but the FPU),
// single-precision FPU operations, and the Allegrex's own ALU instructions
// (ext, ins, seb, seh, wsbh, wsbw, bitrev, rotr, rotrv, clz, clo, max, min,
// madd(u), msub(u), movz, movn), plus syscall, break, sync and cache. Some
// 64-bit encodings are these Allegrex instructions and are taken as them.
// Refused as well, although the console has them: the vector unit (this
// build never uses it, and MIPS's double-precision loads and stores decode as
// its loads and stores there) and coprocessor 0 and halt, which no plugin
// code issues. Reserved fields must be zero. Host code.
#pragma once

#include <cstdint>
#include <string>

namespace tizo::prx {

struct InstructionVerdict {
  bool console_has = false;
  std::string name;  // the mnemonic, e.g. "addiu", "teq", "add.d"
  std::string why;   // for a refused word: what it is, e.g. "a trap"
};

InstructionVerdict classify_instruction(uint32_t word);

}  // namespace tizo::prx
