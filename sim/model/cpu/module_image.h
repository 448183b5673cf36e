// A console module file (PRX) in the simulated console's memory, loaded as
// the console's loader loads it: read with the module reader
// (hostio/prx/module_reader.h), placed in a block of the kernel's partition,
// its file bytes copied and the rest zeroed, every relocation applied with
// the start of the block as the base, and every import stub linked.
//
// Linking follows the one list of platform calls (platform/imports.h): an
// import the list names, of a library that is present, becomes the console's
// same-privilege stub, `j gate; nop`, to the call's gate in the kernel's
// memory, whose code, `syscall code; jr ra; nop`, is where the emulated
// processor hands the call to the model. Any other import, and every import
// of a library that is not present (a weak import whose module has not loaded
// yet), keeps the console's unresolved stub, `syscall 0x15; nop`, until
// link_library() links it; unlink_library() puts it back, as the console does
// when a library's module unloads.
//
// Host code; one console at a time, from its host thread. Addresses are
// console addresses in the kernel's cached view.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostio/result.h"
#include "sim/model/kernel/console.h"

namespace sim {

// The syscall code of every gate: kGateCodeBase plus the call's index in the
// list of platform calls; and the code of the console's unresolved stub.
inline constexpr uint32_t kGateCodeBase = 0x80000;
inline constexpr uint32_t kUnresolvedCode = 0x15;
inline constexpr uint32_t kGateBytes = 16;

// The console address of the gate of the list's call index, and the call a
// syscall code names (nullopt for no gate).
uint32_t gate_address(std::size_t call);
std::optional<std::size_t> call_of_syscall_code(uint32_t code);

struct ImportStub {
  std::string library;
  uint32_t nid = 0;
  uint32_t address = 0;  // of the stub's two words
  // The list's index of the call, or nullopt when the list does not name it.
  std::optional<std::size_t> call;
  bool linked = false;
};

class ModuleImage {
 public:
  // Loads file into console's partition 1. present says which libraries are
  // there to link to now. Returns the image, or a failure naming what failed.
  static tizo::Result<ModuleImage> load(Console& console, std::span<const uint8_t> file,
                                        const std::function<bool(std::string_view library)>& present);

  uint32_t base() const { return base_; }
  uint32_t size_bytes() const { return size_bytes_; }
  int32_t block() const { return block_; }
  std::string_view name() const { return name_; }
  uint32_t record() const { return record_; }  // the module record
  uint32_t start() const { return start_; }    // module_start
  uint32_t stop() const { return stop_; }      // module_stop, or 0 when none is exported
  const std::vector<ImportStub>& stubs() const { return stubs_; }

  // The console address of a link address of the module file.
  uint32_t address_of(uint32_t link_address) const { return base_ + link_address; }
  bool contains(uint32_t address) const { return address - base_ < size_bytes_; }

  // Links or unlinks every import of library; returns how many stubs changed.
  std::size_t link_library(std::string_view library);
  std::size_t unlink_library(std::string_view library);

 private:
  ModuleImage(Console& console) : console_(&console) {}
  void write_stub(ImportStub& stub, bool linked);

  Console* console_;
  uint32_t base_ = 0;
  uint32_t size_bytes_ = 0;
  int32_t block_ = 0;
  std::string name_;
  uint32_t record_ = 0;
  uint32_t start_ = 0;
  uint32_t stop_ = 0;
  std::vector<ImportStub> stubs_;
};

// Writes every gate of the list of platform calls into console's memory.
// The loader does it before it links a module; it may be done again.
void write_call_gates(Console& console);

}  // namespace sim
