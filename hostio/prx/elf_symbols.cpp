/*
 * Reads the defined functions and data objects from every symbol table of a linked ELF, using the
 * bounded header and section readers of elf_file.h, and keeps them in one vector sorted by link
 * address. Names are demangled and cut before their parameter list as they are read. function_at
 * looks up an address by binary search over that order; named scans the vector from the start, so
 * of several symbols sharing a name it returns the one at the lowest address.
 */
#include "hostio/prx/elf_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "hostio/prx/elf_file.h"

namespace tizo::prx {

namespace {

// One Elf32_Sym entry: name offset at 0, value at 4, size at 8, info at 12, section index at 14.
constexpr uint32_t kSymbolBytes = 16;

// "SkinTracker::video_main()" becomes "SkinTracker::video_main".
std::string readable(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                        &std::free);
  // When demangling fails, as for a plain C name, the name is kept as written.
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  // Only a '(' outside template arguments ends the name, so parentheses inside <...> are kept; i >
  // 0 keeps a name that begins with '('.
  int depth = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>') --depth;
    if (name[i] == '(' && depth == 0 && i > 0) return name.substr(0, i);
  }
  return name;
}

}  // namespace

tizo::Result<Symbols> Symbols::read(std::span<const uint8_t> elf) {
  const tizo::Result<ElfHeader> header = read_elf_header(elf);
  if (!header.ok()) return tizo::failure<Symbols>(header.error);
  const tizo::Result<std::vector<SectionHeader>> read_sections = read_section_headers(elf, *header.value);
  if (!read_sections.ok()) return tizo::failure<Symbols>(read_sections.error);
  const std::vector<SectionHeader>& sections = *read_sections.value;
  Symbols result;
  for (const SectionHeader& table : sections) {
    if (table.type != SHT_SYMTAB) continue;
    if (table.link >= sections.size() || sections[table.link].type != SHT_STRTAB) {
      return tizo::failure<Symbols>("the symbol table names no string table");
    }
    const SectionHeader& strings = sections[table.link];
    // Starts at the second entry, since entry 0 of a symbol table is the null symbol; a trailing
    // part-entry is never read.
    for (uint32_t at = kSymbolBytes; at + kSymbolBytes <= table.bytes; at += kSymbolBytes) {
      const std::size_t entry = table.offset + at;
      const uint32_t name = le32(elf, entry);
      const uint8_t type = ELF32_ST_TYPE(elf[entry + 12]);
      const uint16_t section = le16(elf, entry + 14);
      if ((type != STT_FUNC && type != STT_OBJECT) || section == SHN_UNDEF || name >= strings.bytes) continue;
      const auto* text = reinterpret_cast<const char*>(elf.data() + strings.offset + name);
      // A name with no NUL before the end of the string table is skipped rather than read past the
      // table.
      if (std::find(text, reinterpret_cast<const char*>(elf.data() + strings.offset + strings.bytes), '\0') ==
          reinterpret_cast<const char*>(elf.data() + strings.offset + strings.bytes)) {
        continue;
      }
      result.symbols_.push_back({readable(text), le32(elf, entry + 4), le32(elf, entry + 8), type == STT_FUNC});
    }
  }
  std::sort(result.symbols_.begin(), result.symbols_.end(),
            [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
  return tizo::success(std::move(result));
}

const Symbol* Symbols::function_at(uint32_t address) const {
  auto it = std::upper_bound(symbols_.begin(), symbols_.end(), address,
                             [](uint32_t a, const Symbol& s) { return a < s.address; });
  while (it != symbols_.begin()) {
    --it;
    // Objects are stepped over, but the search stops at the nearest function at or below the
    // address: a function at 0x1000 of size 0x20 holds 0x1010 (0x10 < 0x20) but not 0x1030, which
    // yields null. A size of 0 counts as 1. upper_bound leaves only symbols at or below the
    // address, so the subtraction cannot wrap.
    if (it->function && address - it->address < std::max<uint32_t>(it->size, 1)) return &*it;
    if (it->function) break;
  }
  return nullptr;
}

const Symbol* Symbols::named(std::string_view name) const {
  for (const Symbol& s : symbols_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace tizo::prx
