/*
 * Dispatches the kernel's calls into module code: a pointer that carries the emulated-code tag
 * runs on the console's code runner, and any other pointer is called directly as host code.
 */
#include "sim/model/kernel/code_runner.h"

#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/console.h"
#include "sim/model/kernel/fatal.h"

namespace sim {

namespace {

CodeRunner& runner_of(Console& console, uint32_t address) {
  CodeRunner* runner = console.code_runner();
  if (runner == nullptr) {
    // A tagged address exists but the console has no processor to run it, so the run stops with a
    // fatal error.
    fatal("emulated code at 0x%08X was called on a console without a processor", address);
  }
  return *runner;
}

}  // namespace

int32_t call_entry(Console& console, SceKernelThreadEntry entry, uint32_t arg_length, void* arg_pointer) {
  if (const auto address = emulated_address(entry)) {
    return runner_of(console, *address).run_entry(*address, arg_length, arg_pointer);
  }
  return entry(arg_length, arg_pointer);
}

int32_t call_start_handler(Console& console, StartModuleHandler handler, SceModule* record) {
  if (const auto address = emulated_address(handler)) {
    // The start hook gets the record's console address as its single argument word; a record
    // outside every region arrives as 0.
    const uint32_t args[] = {console.address_space().console_address(record)};
    return static_cast<int32_t>(runner_of(console, *address).run(*address, args));
  }
  return handler(record);
}

}  // namespace sim
