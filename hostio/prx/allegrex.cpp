/*
 * Classifies a 32-bit MIPS instruction word as one the Allegrex runs or not, returning its
 * mnemonic and, when refused, a reason. classify_instruction() splits the word into the standard
 * fields and switches on the major opcode. The SPECIAL, REGIMM, COP1 and SPECIAL3 opcodes hand off
 * to helpers that switch on funct, rt, rs or sa. has() accepts, lacks() refuses with one of the
 * shared reason strings, and has_if() accepts only when the caller's test of the reserved fields
 * passed. Encodings no case lists fall to a default that refuses them as reserved, naming the
 * group and the field value.
 */
#include "hostio/prx/allegrex.h"

namespace tizo::prx {

namespace {

// The six standard MIPS fields: op is the top 6 bits, rs, rt, rd and sa are 5 bits each, and funct
// is the low 6.
struct Fields {
  uint32_t op, rs, rt, rd, sa, funct;
};

Fields fields_of(uint32_t word) {
  // E.g. 0x03E00008 gives op 0, rs 31, rt 0, rd 0, sa 0 and funct 8, which special() accepts as
  // jr.
  return {word >> 26, (word >> 21) & 31, (word >> 16) & 31, (word >> 11) & 31, (word >> 6) & 31, word & 63};
}

// An accepted word carries an empty reason.
InstructionVerdict has(const char* name) { return {true, name, {}}; }
// The name is taken by value because some callers build it from a group name and a number.
InstructionVerdict lacks(std::string name, const char* why) { return {false, std::move(name), why}; }

// A known instruction whose reserved fields must be zero.
InstructionVerdict has_if(bool fields_zero, const char* name) {
  // A known instruction with a nonzero reserved field is refused under its own name; e.g. sll with
  // rs 3 is refused as "sll".
  return fields_zero ? has(name) : lacks(name, "an encoding with nonzero reserved fields");
}

constexpr const char* kSixtyFour = "a 64-bit operation";
constexpr const char* kDouble = "double-precision floating point";
constexpr const char* kTrap = "a trap";
constexpr const char* kVector = "a vector-unit instruction, which this module never uses";
constexpr const char* kMips4 = "a MIPS IV instruction";
constexpr const char* kReserved = "a reserved encoding";

// SPECIAL opcode: funct picks the operation. Shifts by sa need rs zero, register shifts and
// three-register ALU operations need sa zero, and the HI/LO operations need their unused registers
// zero.
InstructionVerdict special(const Fields& f) {
  switch (f.funct) {
    case 0x00: return has_if(f.rs == 0, "sll");
    // Allegrex rotations reuse srl and srlv: a 1 in rs (srl) or in sa (srlv) selects rotr or
    // rotrv, a 0 the plain shift, and any other value is refused as srl or srlv with nonzero
    // reserved fields.
    case 0x02: return f.rs == 1 ? has("rotr") : has_if(f.rs == 0, "srl");
    case 0x03: return has_if(f.rs == 0, "sra");
    case 0x04: return has_if(f.sa == 0, "sllv");
    case 0x06: return f.sa == 1 ? has("rotrv") : has_if(f.sa == 0, "srlv");
    case 0x07: return has_if(f.sa == 0, "srav");
    case 0x08: return has_if(f.rt == 0 && f.rd == 0 && f.sa == 0, "jr");
    case 0x09: return has_if(f.rt == 0 && f.sa == 0, "jalr");
    case 0x0A: return has_if(f.sa == 0, "movz");
    case 0x0B: return has_if(f.sa == 0, "movn");
    // syscall and break keep a code in their upper 20 bits, so no field is checked.
    case 0x0C: return has("syscall");
    case 0x0D: return has("break");
    case 0x0F: return has_if(f.rs == 0 && f.rt == 0 && f.rd == 0, "sync");
    case 0x10: return has_if(f.rs == 0 && f.rt == 0 && f.sa == 0, "mfhi");
    case 0x11: return has_if(f.rt == 0 && f.rd == 0 && f.sa == 0, "mthi");
    case 0x12: return has_if(f.rs == 0 && f.rt == 0 && f.sa == 0, "mflo");
    case 0x13: return has_if(f.rt == 0 && f.rd == 0 && f.sa == 0, "mtlo");
    // The Allegrex's clz and clo sit where MIPS III has dsrlv and dsrav.
    case 0x16: return f.rt == 0 && f.sa == 0 ? has("clz") : lacks("dsrlv", kSixtyFour);
    case 0x17: return f.rt == 0 && f.sa == 0 ? has("clo") : lacks("dsrav", kSixtyFour);
    case 0x18: return has_if(f.rd == 0 && f.sa == 0, "mult");
    case 0x19: return has_if(f.rd == 0 && f.sa == 0, "multu");
    case 0x1A: return has_if(f.rd == 0 && f.sa == 0, "div");
    case 0x1B: return has_if(f.rd == 0 && f.sa == 0, "divu");
    case 0x1C: return has_if(f.rd == 0 && f.sa == 0, "madd");
    case 0x1D: return has_if(f.rd == 0 && f.sa == 0, "maddu");
    case 0x20: return has_if(f.sa == 0, "add");
    case 0x21: return has_if(f.sa == 0, "addu");
    case 0x22: return has_if(f.sa == 0, "sub");
    case 0x23: return has_if(f.sa == 0, "subu");
    case 0x24: return has_if(f.sa == 0, "and");
    case 0x25: return has_if(f.sa == 0, "or");
    case 0x26: return has_if(f.sa == 0, "xor");
    case 0x27: return has_if(f.sa == 0, "nor");
    case 0x2A: return has_if(f.sa == 0, "slt");
    case 0x2B: return has_if(f.sa == 0, "sltu");
    case 0x2C: return has_if(f.sa == 0, "max");
    case 0x2D: return has_if(f.sa == 0, "min");
    // msub and msubu likewise share funct with dsub and dsubu: rd and sa both zero chooses the
    // Allegrex reading, and any other value is taken as the 64-bit one.
    case 0x2E: return f.rd == 0 && f.sa == 0 ? has("msub") : lacks("dsub", kSixtyFour);
    case 0x2F: return f.rd == 0 && f.sa == 0 ? has("msubu") : lacks("dsubu", kSixtyFour);
    case 0x01: return lacks("movf/movt", kMips4);
    case 0x14: return lacks("dsllv", kSixtyFour);
    case 0x1E: return lacks("ddiv", kSixtyFour);
    case 0x1F: return lacks("ddivu", kSixtyFour);
    case 0x30: return lacks("tge", kTrap);
    case 0x31: return lacks("tgeu", kTrap);
    case 0x32: return lacks("tlt", kTrap);
    case 0x33: return lacks("tltu", kTrap);
    case 0x34: return lacks("teq", kTrap);
    case 0x36: return lacks("tne", kTrap);
    case 0x38: return lacks("dsll", kSixtyFour);
    case 0x3A: return lacks("dsrl", kSixtyFour);
    case 0x3B: return lacks("dsra", kSixtyFour);
    case 0x3C: return lacks("dsll32", kSixtyFour);
    case 0x3E: return lacks("dsrl32", kSixtyFour);
    case 0x3F: return lacks("dsra32", kSixtyFour);
    // E.g. funct 5 yields "special 5", a reserved encoding.
    default: return lacks("special " + std::to_string(f.funct), kReserved);
  }
}

// REGIMM opcode: rt selects the branch or trap, and the 16-bit offset needs no check.
InstructionVerdict regimm(const Fields& f) {
  switch (f.rt) {
    case 0x00: return has("bltz");
    case 0x01: return has("bgez");
    case 0x02: return has("bltzl");
    case 0x03: return has("bgezl");
    case 0x10: return has("bltzal");
    case 0x11: return has("bgezal");
    case 0x12: return has("bltzall");
    case 0x13: return has("bgezall");
    case 0x08: return lacks("tgei", kTrap);
    case 0x09: return lacks("tgeiu", kTrap);
    case 0x0A: return lacks("tlti", kTrap);
    case 0x0B: return lacks("tltiu", kTrap);
    case 0x0C: return lacks("teqi", kTrap);
    case 0x0E: return lacks("tnei", kTrap);
    default: return lacks("regimm " + std::to_string(f.rt), kReserved);
  }
}

InstructionVerdict fpu_single(const Fields& f) {
  // One-operand operations leave the ft field (rt here) unused, and it must be zero; two-operand
  // ones use every field.
  const bool unary = f.rt == 0;
  switch (f.funct) {
    case 0x00: return has("add.s");
    case 0x01: return has("sub.s");
    case 0x02: return has("mul.s");
    case 0x03: return has("div.s");
    case 0x04: return has_if(unary, "sqrt.s");
    case 0x05: return has_if(unary, "abs.s");
    case 0x06: return has_if(unary, "mov.s");
    case 0x07: return has_if(unary, "neg.s");
    case 0x0C: return has_if(unary, "round.w.s");
    case 0x0D: return has_if(unary, "trunc.w.s");
    case 0x0E: return has_if(unary, "ceil.w.s");
    case 0x0F: return has_if(unary, "floor.w.s");
    case 0x24: return has_if(unary, "cvt.w.s");
    case 0x08: return lacks("round.l.s", kSixtyFour);
    case 0x09: return lacks("trunc.l.s", kSixtyFour);
    case 0x0A: return lacks("ceil.l.s", kSixtyFour);
    case 0x0B: return lacks("floor.l.s", kSixtyFour);
    case 0x25: return lacks("cvt.l.s", kSixtyFour);
    case 0x21: return lacks("cvt.d.s", kDouble);
    case 0x11: return lacks("movf.s/movt.s", kMips4);
    case 0x12: return lacks("movz.s", kMips4);
    case 0x13: return lacks("movn.s", kMips4);
    case 0x15: return lacks("recip.s", kMips4);
    case 0x16: return lacks("rsqrt.s", kMips4);
    default:
      // c.cond.s, comparing into condition code 0, the only one MIPS II has.
      if (f.funct >= 0x30) return has_if(f.sa == 0, "c.cond.s");
      return lacks("cop1 s " + std::to_string(f.funct), kReserved);
  }
}

InstructionVerdict cop1(const Fields& f, uint32_t word) {
  // Bits 10 to 0, the sa and funct fields, are unused by moves to and from the FPU and must be
  // zero.
  const bool low_zero = (word & 0x7FF) == 0;
  switch (f.rs) {
    case 0x00: return has_if(low_zero, "mfc1");
    case 0x02: return has_if(low_zero, "cfc1");
    case 0x04: return has_if(low_zero, "mtc1");
    case 0x06: return has_if(low_zero, "ctc1");
    case 0x01: return lacks("dmfc1", kSixtyFour);
    case 0x05: return lacks("dmtc1", kSixtyFour);
    case 0x03: return lacks("mfhc1", kDouble);
    case 0x07: return lacks("mthc1", kDouble);
    case 0x08:
      switch (f.rt) {
        case 0: return has("bc1f");
        case 1: return has("bc1t");
        case 2: return has("bc1fl");
        case 3: return has("bc1tl");
        // rt's upper three bits are the condition code and its low two the likely and true flags;
        // e.g. rt 5 is bc1t on code 1, refused as MIPS IV.
        default: return lacks("bc1 with condition code " + std::to_string(f.rt >> 2), kMips4);
      }
    // Format 0x10 is single precision, the only arithmetic format accepted.
    case 0x10: return fpu_single(f);
    case 0x11: return lacks("cop1 double (e.g. add.d)", kDouble);
    case 0x15: return lacks("cop1 long (e.g. cvt.s.l)", kSixtyFour);
    case 0x14:
      // The W format is accepted only for cvt.s.w, whose ft field must be zero.
      if (f.funct == 0x20) return has_if(f.rt == 0, "cvt.s.w");
      if (f.funct == 0x21) return lacks("cvt.d.w", kDouble);
      return lacks("cop1 w " + std::to_string(f.funct), kReserved);
    default: return lacks("cop1 " + std::to_string(f.rs), kReserved);
  }
}

// SPECIAL3: ext and ins use rs, rt, rd and sa as operands, so every value passes; funct 0x20 is a
// group in which sa picks the byte or bit operation and rs must be zero.
InstructionVerdict special3(const Fields& f) {
  if (f.funct == 0x00) return has("ext");
  if (f.funct == 0x04) return has("ins");
  if (f.funct == 0x20) {
    switch (f.sa) {
      case 0x02: return has_if(f.rs == 0, "wsbh");
      case 0x03: return has_if(f.rs == 0, "wsbw");
      case 0x10: return has_if(f.rs == 0, "seb");
      case 0x14: return has_if(f.rs == 0, "bitrev");
      case 0x18: return has_if(f.rs == 0, "seh");
      default: break;
    }
  }
  // Also reached by a funct 0x20 word with an unlisted sa, which is then named "special3 32".
  return lacks("special3 " + std::to_string(f.funct), kReserved);
}

}  // namespace

InstructionVerdict classify_instruction(uint32_t word) {
  const Fields f = fields_of(word);
  switch (f.op) {
    case 0x00: return special(f);
    case 0x01: return regimm(f);
    case 0x02: return has("j");
    case 0x03: return has("jal");
    case 0x04: return has("beq");
    case 0x05: return has("bne");
    // blez and bgtz compare with zero, so rt is reserved and must be zero; the same holds for
    // blezl and bgtzl below.
    case 0x06: return has_if(f.rt == 0, "blez");
    case 0x07: return has_if(f.rt == 0, "bgtz");
    case 0x08: return has("addi");
    case 0x09: return has("addiu");
    case 0x0A: return has("slti");
    case 0x0B: return has("sltiu");
    case 0x0C: return has("andi");
    case 0x0D: return has("ori");
    case 0x0E: return has("xori");
    // lui has no source register, so rs must be zero.
    case 0x0F: return has_if(f.rs == 0, "lui");
    case 0x10: return lacks("cop0", "a coprocessor 0 instruction, which no plugin code issues");
    case 0x11: return cop1(f, word);
    case 0x12: return lacks("cop2", kVector);
    case 0x13: return lacks("cop1x", kMips4);
    case 0x14: return has("beql");
    case 0x15: return has("bnel");
    case 0x16: return has_if(f.rt == 0, "blezl");
    case 0x17: return has_if(f.rt == 0, "bgtzl");
    case 0x18: return lacks("daddi", kSixtyFour);
    case 0x19: return lacks("daddiu", kSixtyFour);
    case 0x1A: return lacks("ldl", kSixtyFour);
    case 0x1B: return lacks("ldr", kSixtyFour);
    case 0x1C: return lacks("special2 (e.g. mul, clz of MIPS32; halt)", "a SPECIAL2 encoding");
    case 0x1F: return special3(f);
    case 0x20: return has("lb");
    case 0x21: return has("lh");
    case 0x22: return has("lwl");
    case 0x23: return has("lw");
    case 0x24: return has("lbu");
    case 0x25: return has("lhu");
    case 0x26: return has("lwr");
    case 0x27: return lacks("lwu", kSixtyFour);
    case 0x28: return has("sb");
    case 0x29: return has("sh");
    case 0x2A: return has("swl");
    case 0x2B: return has("sw");
    case 0x2C: return lacks("sdl", kSixtyFour);
    case 0x2D: return lacks("sdr", kSixtyFour);
    case 0x2E: return has("swr");
    // cache carries its operation in rt and a base and offset in the other fields, so no field is
    // checked.
    case 0x2F: return has("cache");
    case 0x30: return has("ll");
    case 0x31: return has("lwc1");
    case 0x32: return lacks("lwc2", kVector);
    case 0x33: return lacks("pref", kMips4);
    case 0x34: return lacks("lld", kSixtyFour);
    case 0x35: return lacks("ldc1", kDouble);
    case 0x36: return lacks("ldc2", kVector);
    case 0x37: return lacks("ld", kSixtyFour);
    case 0x38: return has("sc");
    case 0x39: return has("swc1");
    case 0x3A: return lacks("swc2", kVector);
    case 0x3C: return lacks("scd", kSixtyFour);
    case 0x3D: return lacks("sdc1", kDouble);
    case 0x3E: return lacks("sdc2", kVector);
    case 0x3F: return lacks("sd", kSixtyFour);
    // Unlisted opcodes such as 0x1D, 0x1E or 0x3B end here.
    default: return lacks("opcode " + std::to_string(f.op), kReserved);
  }
}

}  // namespace tizo::prx
