// The model's platform calls as emulated code makes them: each call of the
// list (platform/imports.h) with its arguments taken from the argument
// registers and turned into what the model's C function takes, and its result
// turned back into a register's word.
//
// A pointer argument is a console address and becomes a host pointer into the
// console's memory (null stays null); one that points outside it is a fault
// of the caller's, reported instead of followed. A function pointer argument
// is emulated code (code_runner.h). A pointer result (a block's address, a
// module record, the frame buffer, the replaced start-module hook) becomes a
// console address again.
//
// Host code; the calls run on the calling simulated thread and may block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/model/kernel/address_space.h"

namespace sim {

struct CallFrame {
  explicit CallFrame(AddressSpace& memory) : space(memory) {}
  AddressSpace& space;
  uint32_t args[8] = {};  // a0-a3, t0-t3
  uint32_t result = 0;    // v0
  std::string fault;      // set when an argument could not be taken
};

using CallAdapter = void (*)(CallFrame& frame);

// The adapter of the call at an index of the list of platform calls.
CallAdapter call_adapter(std::size_t call);

}  // namespace sim
