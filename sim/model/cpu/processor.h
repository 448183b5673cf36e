// The console's processor, emulated: a MIPS32 core with a single-precision
// FPU (Unicorn 2) that runs the code of module files of the console's own on
// the simulated console's threads, in the console's memory.
//
// It sees the console's memory map (sim/model/kernel/address_space.h): RAM,
// VRAM and the scratchpad with their uncached mirrors; the kernel's views
// reach the same memory through the core's own unmapped segments. Anything
// else is no memory: an access there stops the run.
//
// Emulated code runs on the simulated thread that calls it (CodeRunner), on a
// console stack of the thread's own size in the kernel's partition, until it
// returns. A platform call reaches its gate (module_image.h), whose syscall
// hands it to the model with the call's arguments from a0-a3 and t0-t3, as
// the console's kernel calling convention passes them; its result goes back
// in v0. The core is left between two instructions whenever the model has to
// take over (a call, a thread switch, the end of the function), and every
// thread's registers are its own: the one core serves every simulated thread.
//
// Time: every instruction executed costs the console's cycles per
// instruction (sim/model/kernel/cpu.h), charged to the running thread by the
// basic block; a more urgent thread that becomes ready meanwhile takes the
// processor at the instruction where the thread's time runs out (the block
// is cut there, though never between a branch and its delay slot).
//
// A fault stops the run (fatal) with the thread, the address and the function
// (from the symbols of the linked ELF beside the module, when there is one):
// memory that is not the console's, a misaligned word, an instruction the
// core does not know, the divide-by-zero break, a stack overflow.
//
// Host code; one console at a time, from its host thread. A Console device.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hostio/prx/elf_symbols.h"
#include "sim/model/cpu/module_image.h"
#include "sim/model/cpu/platform_calls.h"
#include "sim/model/kernel/code_runner.h"
#include "sim/model/kernel/console.h"
#include "sim/model/kernel/cpu.h"
#include "sim/model/kernel/modules.h"

struct uc_struct;
struct uc_context;

namespace sim {

class Processor : public Device, public CodeRunner {
 public:
  explicit Processor(Console& console);
  ~Processor() override;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // CodeRunner.
  uint32_t run(uint32_t address, std::span<const uint32_t> args) override;
  int32_t run_entry(uint32_t address, uint32_t arg_length, const void* arg_pointer) override;

  // Loads a module file of the console's own (module_image.h) and starts it
  // as the console's loader does (Modules::add_emulated): module_start on a
  // loader thread once the console runs. The symbols of the linked ELF beside
  // it (the same name ending in .elf), when there is one, name its addresses
  // and its globals. A file that is no module is fatal, with the reason.
  LoadedModule& load_module(const std::string& path, uint32_t args = 0, void* argp = nullptr,
                            int32_t priority = kLoaderPriority);

  // "SkinTracker::video_main+0x2c" for a code address, "0x88012345" when no
  // module's symbols name it.
  std::string describe(uint32_t address) const;

  uint64_t instructions() const override { return instructions_; }
  // Instructions executed so far by one thread (0: code run from no
  // simulated thread) while it exists.
  uint64_t instructions_of(int32_t thread) const;

  // The stacks are filled with 0xFF when they are made.
  std::vector<StackUse> stack_use() const override;

 private:
  struct Context;
  struct Stop;
  struct Hooks;  // Unicorn's callbacks (processor.cpp)

  Context& context_of_current();
  void drop_finished_contexts();
  uint32_t run_on(Context& context);
  // Runs exactly that many instructions from the thread's pc, which is the
  // start of a block it has paid for; faults as run_on does.
  void run_head(Context& context, uint32_t instructions);
  [[noreturn]] void fault(const Context& context, const std::string& what);
  void serve_call(Context& context, std::size_t call);

  Console& console_;
  CpuState& cpu_;  // the running thread's time, which every block charges
  uc_struct* uc_ = nullptr;
  std::vector<CallAdapter> adapters_;  // by the list's index
  Context* running_ = nullptr;         // whose code the core runs now
  std::unordered_map<int32_t, std::unique_ptr<Context>> contexts_;  // by thread id
  std::vector<StackUse> ended_stacks_;  // of threads whose contexts are gone
  StackUse stack_use_of(const Context& context) const;
  std::unique_ptr<Stop> stop_;
  uint64_t instructions_ = 0;
  uint32_t block_ = 0;  // where the block running now starts
  bool running_head_ = false;  // run_head is running a block's head
  struct Loaded {
    std::unique_ptr<ModuleImage> image;
    tizo::prx::Symbols symbols;
    LoadedModule* file = nullptr;  // its entry in the console's modules
  };
  std::list<Loaded> modules_;
};

}  // namespace sim
