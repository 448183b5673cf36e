// Calls from the kernel into a module's code: thread entries, the start-module
// hook, module_start and module_stop.
//
// A module built for the host is host code, and the kernel calls its function
// pointers. A module file of the console's own (tizo.prx) runs on the
// console's processor, emulated: its functions are console addresses, which
// the kernel keeps where it keeps function pointers, tagged so that no host
// pointer is ever one (emulated_function); calling one runs it on the calling
// simulated thread through the console's code runner (sim/model/cpu/).
//
// Host code of the model; one console at a time, from its host thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/loadcore.h"
#include "platform/systemctrl.h"
#include "platform/threadman.h"

namespace sim {

class Console;

// What runs emulated code: the console's processor, once it exists.
class CodeRunner {
 public:
  virtual ~CodeRunner() = default;
  // Runs the function at a console address on the calling simulated thread
  // with up to eight argument words and returns its v0.
  virtual uint32_t run(uint32_t address, std::span<const uint32_t> args) = 0;
  // As run, for a thread's entry or a module's start and stop routine: the
  // argument bytes are copied to the top of the thread's console stack, as
  // the console copies them, and the entry gets their address.
  virtual int32_t run_entry(uint32_t address, uint32_t arg_length, const void* arg_pointer) = 0;
  // Instructions of emulated code executed so far, on every thread.
  virtual uint64_t instructions() const = 0;

  // The deepest use of a thread's console stack so far, as the fill its
  // stack was made with shows, against the stack's size, in bytes.
  struct StackUse {
    int32_t thread = 0;
    std::string name;
    uint32_t size_bytes = 0;
    uint32_t deepest_bytes = 0;
  };
  // Every thread that has run emulated code, those that have ended among
  // them, in id order.
  virtual std::vector<StackUse> stack_use() const = 0;
};

// A console address of emulated code as a host function pointer, and back.
// Pointers carry a tag no host address has (the upper bits of a 64-bit
// address are never all of these), so an emulated function is never called
// as host code.
inline constexpr uint64_t kEmulatedCodeTag = 0xE5C0DE0000000000ull;

template <class Fn>
Fn emulated_function(uint32_t address) {
  static_assert(sizeof(Fn) == 8, "emulated code needs 64-bit host pointers");
  return reinterpret_cast<Fn>(static_cast<uintptr_t>(kEmulatedCodeTag | address));
}

template <class Fn>
std::optional<uint32_t> emulated_address(Fn function) {
  const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(function));
  if (sizeof(uintptr_t) != 8 || (bits & 0xFFFFFFFF00000000ull) != kEmulatedCodeTag) return std::nullopt;
  return static_cast<uint32_t>(bits);
}

// Calls a thread's entry or a module routine, host or emulated.
int32_t call_entry(Console& console, SceKernelThreadEntry entry, uint32_t arg_length, void* arg_pointer);
// Calls the start-module hook with a record, host or emulated.
int32_t call_start_handler(Console& console, StartModuleHandler handler, SceModule* record);

}  // namespace sim
