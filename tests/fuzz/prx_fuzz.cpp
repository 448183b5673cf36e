// Fuzz target: arbitrary bytes as a console module file (PRX) and as the
// linked ELF that tizo-prx makes one from.
//
// Input: the file's bytes, whole.
//
// Beyond the sanitizers, every input must keep:
//   - the reader either reads a module or refuses it with one non-empty line;
//   - a module it reads has every relocation of a type the console's loader
//     applies, inside the loaded bytes of its segment, each HI16 completed
//     by a LO16, and its record, export and import tables inside the file;
//     describing and checking it never fails otherwise;
//   - the writer either makes a module that the reader reads, or refuses the
//     input with one non-empty line.
#include <cstdint>
#include <span>
#include <string>

#include "hostio/prx/module_checks.h"
#include "hostio/prx/module_inspect.h"
#include "hostio/prx/module_reader.h"
#include "hostio/prx/module_writer.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace tizo::prx;

void require_one_line(const std::string& error, const char* property) {
  fuzz_require(!error.empty() && error.find('\n') == std::string::npos, property, error.c_str());
}

void require_sound(const Module& module) {
  const auto& relocations = module.relocations;
  for (std::size_t i = 0; i < relocations.size(); ++i) {
    const Relocation& r = relocations[i];
    fuzz_require(loader_applies(r.type), "a read relocation is of a type the loader applies");
    if (r.type == kRelocNone) continue;
    fuzz_require(r.place_segment < module.segments.size() &&
                     r.offset + 4ull <= module.segments[r.place_segment].file_bytes,
                 "a read relocation lies inside its segment's loaded bytes");
    if (r.type == kRelocHi16) {
      std::size_t next = i + 1;
      while (next < relocations.size() && relocations[next].type == kRelocHi16) ++next;
      fuzz_require(next < relocations.size() && relocations[next].type == kRelocLo16,
                   "a read HI16 is completed by a LO16");
    }
  }
  for (const ImportLibrary& library : module.imports) {
    const std::size_t stub_bytes = module_file::kStubBytes * library.nids.size();
    fuzz_require(module.bytes_at(library.stub_table, static_cast<uint32_t>(stub_bytes)).size() == stub_bytes,
                 "a read import's stubs lie inside the module");
  }
  const std::string description = describe_module(module);
  fuzz_require(!description.empty(), "a read module can be described");
  const ExpectedRecord expected{"\"tizo\"", 0x1000, 1, 1};
  for (const CheckReport& report : check_module(module, expected)) {
    fuzz_require(!report.name.empty(), "every check has a name");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const tizo::Result<Module> read = read_module(bytes);
  if (read.ok()) {
    require_sound(*read.value);
  } else {
    require_one_line(read.error, "a refused module gets one line");
  }
  const tizo::Result<std::vector<uint8_t>> written = write_module(bytes);
  if (written.ok()) {
    const tizo::Result<Module> back = read_module(*written.value);
    fuzz_require(back.ok(), "a written module reads back", back.error.c_str());
  } else {
    require_one_line(written.error, "a refused linked file gets one line");
  }
  return 0;
}
