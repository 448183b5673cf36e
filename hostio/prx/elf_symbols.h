// The symbols of a linked ELF (the console build's tizo.elf, kept beside the
// module file): the functions and objects it defines, with their link
// addresses and sizes, to name the function an address lies in and to find
// a global by name. Host code; errors are values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostio/result.h"

namespace tizo::prx {

struct Symbol {
  std::string name;  // as the source writes it (demangled, without parameters)
  uint32_t address = 0;
  uint32_t size = 0;
  bool function = false;
};

class Symbols {
 public:
  // Reads the symbol table of a linked 32-bit little-endian MIPS ELF; a
  // failure says what is wrong with the file.
  static tizo::Result<Symbols> read(std::span<const uint8_t> elf);

  // The function whose bytes hold a link address, or null.
  const Symbol* function_at(uint32_t address) const;
  // The symbol of that name (functions and objects alike), or null.
  const Symbol* named(std::string_view name) const;
  const std::vector<Symbol>& all() const { return symbols_; }

 private:
  std::vector<Symbol> symbols_;  // by address
};

}  // namespace tizo::prx
