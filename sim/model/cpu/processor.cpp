#include "sim/model/cpu/processor.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "hostio/prx/elf_file.h"
#include "platform/imports.h"
#include "sim/model/cpu/platform_calls.h"
#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/cpu.h"
#include "sim/model/kernel/fatal.h"
#include "sim/model/kernel/memory.h"
#include "sim/model/kernel/scheduler.h"

namespace sim {

namespace {

using namespace console_map;

// The last gate is no call's: emulated code returns to it when the function
// the model called is done.
constexpr uint32_t kReturnCode = kGateCodeBase - 1;
constexpr uint32_t kReturnGate = (kKernelGates + kKernelGatesBytes - kGateBytes) | kKernelView;
constexpr uint32_t kSyscallException = 17;
constexpr uint32_t kBreakException = 18;
constexpr uint32_t kDivideByZeroBreak = 7;
// What a thread with no console stack of its own size (test code, a system
// thread of the model) gets, and how every stack starts out.
constexpr uint32_t kDefaultStackBytes = 0x4000;
constexpr uint8_t kStackFill = 0xFF;
// The registers that carry a call's arguments in the kernel's convention
// (EABI: a0-a3, t0-t3) and its result.
constexpr int kArgumentRegisters[8] = {UC_MIPS_REG_4, UC_MIPS_REG_5, UC_MIPS_REG_6, UC_MIPS_REG_7,
                                       UC_MIPS_REG_8, UC_MIPS_REG_9, UC_MIPS_REG_10, UC_MIPS_REG_11};

uint32_t read_register(uc_engine* uc, int reg) {
  uint32_t value = 0;
  uc_reg_read(uc, reg, &value);
  return value;
}

void write_register(uc_engine* uc, int reg, uint32_t value) {
  uc_reg_write(uc, reg, &value);
}

std::vector<uint8_t> read_whole(const std::string& path) {
  tizo::Result<std::vector<uint8_t>> bytes = tizo::prx::read_file_bytes(path);
  if (!bytes.ok()) fatal("cannot read %s: %s", path.c_str(), bytes.error.c_str());
  return std::move(*bytes.value);
}

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) fatal("the console's processor: %s failed: %s", what, uc_strerror(err));
}

// An instruction's cost in half cycles: 1.5 cycles is 3.
constexpr uint64_t kHalfCyclesPerInstruction = kCpiNumerator * 2 / kCpiDenominator;

}  // namespace

struct Processor::Context {
  int32_t thread = 0;  // 0: code called from no simulated thread
  std::string name;
  int32_t stack_block = 0;
  uint32_t stack_base = 0;
  uint32_t stack_top = 0;
  uc_context* registers = nullptr;
  int depth = 0;
  uint64_t instructions = 0;  // executed on this thread so far
  // Half cycles owed past whole cycles: an instruction costs 1.5 cycles.
  uint64_t half_cycle = 0;
  // The block that was charged before a deadline stopped the thread at it.
  uint32_t prepaid_block = 0;
  bool has_prepaid_block = false;
};

struct Processor::Stop {
  enum Kind { none, syscall, breakpoint, deadline, early_wake, interrupt } kind = none;
  uint32_t code = 0;    // syscall code, or the interrupt's number
  uint64_t cycles = 0;  // at a deadline: what the block not yet run costs
  // At a deadline: the block's first instructions that the thread's time
  // still pays for, which run before the deadline's thread takes over.
  uint32_t paid_instructions = 0;
  bool bad_access = false;
  uint32_t bad_address = 0;
  int access = 0;
};

struct Processor::Hooks {
  static void on_interrupt(uc_engine* uc, uint32_t number, void* user) {
    auto& self = *static_cast<Processor*>(user);
    Stop& stop = *self.stop_;
    if (number == kSyscallException) {
      // The syscall's own word: the core has moved past it.
      uint32_t word = 0;
      uc_mem_read(uc, read_register(uc, UC_MIPS_REG_PC) - 4, &word, 4);
      stop.kind = Stop::syscall;
      stop.code = (word >> 6) & 0xFFFFF;
    } else if (number == kBreakException) {
      stop.kind = Stop::breakpoint;
    } else {
      stop.kind = Stop::interrupt;
      stop.code = number;
    }
    uc_emu_stop(uc);
  }

  // Charges the block about to run; a block the thread has no time left for
  // does not run yet.
  static void on_block(uc_engine* uc, uint64_t address, uint32_t bytes, void* user) {
    auto& self = *static_cast<Processor*>(user);
    // The head of a block that a deadline cut is run and charged whole by
    // run_on.
    if (self.running_head_) return;
    Context& context = *self.running_;
    self.block_ = static_cast<uint32_t>(address);
    CpuState& cpu = self.cpu_;
    if (cpu.checkpoints_to_early_wake != 0 && --cpu.checkpoints_to_early_wake == 0) {
      self.stop_->kind = Stop::early_wake;
      uc_emu_stop(uc);
      return;
    }
    const uint64_t instructions = bytes / 4;
    if (context.has_prepaid_block && context.prepaid_block == self.block_) {
      context.has_prepaid_block = false;
      self.instructions_ += instructions;
      context.instructions += instructions;
      return;
    }
    const uint64_t half_cycles = instructions * kHalfCyclesPerInstruction + context.half_cycle;
    const auto cycles = static_cast<int64_t>(half_cycles / 2);
    if (cycles > cpu.budget_cycles) {
      self.stop_->kind = Stop::deadline;
      self.stop_->cycles = static_cast<uint64_t>(cycles);
      context.half_cycle = half_cycles % 2;
      // The instructions the time left pays for (1.5 cycles each, with the
      // half cycle owed), short of the block's last two: a branch and its
      // delay slot are never parted.
      const uint64_t owed = half_cycles - instructions * kHalfCyclesPerInstruction;
      const uint64_t affordable =
          cpu.budget_cycles > 0 ? (static_cast<uint64_t>(cpu.budget_cycles) * 2 - owed) / kHalfCyclesPerInstruction
                                : 0;
      self.stop_->paid_instructions =
          instructions >= 3 ? static_cast<uint32_t>(std::min<uint64_t>(affordable, instructions - 2)) : 0;
      uc_emu_stop(uc);
      return;
    }
    context.half_cycle = half_cycles % 2;
    cpu.budget_cycles -= cycles;
    self.instructions_ += instructions;
    context.instructions += instructions;
  }

  static bool on_bad_access(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user) {
    Stop& stop = *static_cast<Processor*>(user)->stop_;
    stop.bad_access = true;
    stop.bad_address = static_cast<uint32_t>(address);
    stop.access = type;
    return false;
  }
};

Processor::Processor(Console& console)
    : console_(console), cpu_(cpu_state()), stop_(std::make_unique<Stop>()) {
  check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc_), "opening");
  // A MIPS32 core with a floating-point unit; the module's code uses
  // nothing beyond MIPS II and single precision (tizo-prx check).
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_24KF), "choosing the core");
  // The core stops only where a hook or a syscall stops it. Without the
  // exits list every start would invalidate the translated code at its
  // `until` address, which costs more than the run between two calls.
  check(uc_ctl_exits_enable(uc_), "enabling exits");
  const AddressSpace::Region* regions = console.address_space().regions();
  for (std::size_t i = 0; i < AddressSpace::kRegions; ++i) {
    const AddressSpace::Region& region = regions[i];
    for (const uint32_t view : {0u, kUncachedView}) {
      check(uc_mem_map_ptr(uc_, region.physical | view, region.bytes, UC_PROT_ALL, region.host), "mapping memory");
    }
  }
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Hooks::on_interrupt), this, 1, 0),
        "hooking interrupts");
  check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Hooks::on_block), this, 1, 0),
        "hooking blocks");
  check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Hooks::on_bad_access), this, 1, 0),
        "hooking memory faults");
  // The calls' gates come with each module the loader links to them; the
  // return gate is the processor's own.
  uint8_t* gate = console.address_space().host(kReturnGate, kGateBytes);
  const uint32_t words[4] = {0x0000000C | kReturnCode << 6, 0, 0, 0};
  std::memcpy(gate, words, sizeof words);
  for (std::size_t call = 0; call < std::size(platform_imports::kImports); ++call) {
    adapters_.push_back(call_adapter(call));
  }
  console.set_code_runner(this);
}

Processor::~Processor() {
  // The console unloads its modules after its devices are gone: this one's
  // go now, while their memory and code can still be given back.
  std::vector<LoadedModule*> files;
  for (const Loaded& m : modules_) files.push_back(m.file);
  for (LoadedModule* file : files) console_.modules().unload_file(*file);
  if (console_.code_runner() == this) console_.set_code_runner(nullptr);
  for (auto& [id, context] : contexts_) uc_context_free(context->registers);
  uc_close(uc_);
}

LoadedModule& Processor::load_module(const std::string& path, uint32_t args, void* argp, int32_t priority) {
  const std::vector<uint8_t> file = read_whole(path);
  // Every import is linked at once, the weak ones of the camera's and the
  // codec's libraries too: on the console they stay unlinked until those
  // modules load, but what a call of an unlinked import does there is not
  // recorded, and the plugin calls the codec's even after its module failed
  // to load (its start looks at no load's result).
  tizo::Result<ModuleImage> loaded = ModuleImage::load(console_, file, [](std::string_view) { return true; });
  if (!loaded.ok()) fatal("cannot load module %s: %s", path.c_str(), loaded.error.c_str());
  Loaded& module = modules_.emplace_back();
  module.image = std::make_unique<ModuleImage>(std::move(*loaded.value));
  const std::filesystem::path elf = std::filesystem::path(path).replace_extension(".elf");
  if (std::filesystem::exists(elf)) {
    tizo::Result<tizo::prx::Symbols> symbols = tizo::prx::Symbols::read(read_whole(elf.string()));
    if (!symbols.ok()) fatal("cannot read the symbols of %s: %s", elf.c_str(), symbols.error.c_str());
    module.symbols = std::move(*symbols.value);
  }
  const ModuleImage& image = *module.image;
  const uint8_t* record = console_.address_space().host(image.record(), 52);
  Modules::Emulated emulated;
  emulated.path = path;
  emulated.name = std::string(image.name());
  std::memcpy(&emulated.attribute, record, 2);
  emulated.version[0] = record[2];
  emulated.version[1] = record[3];
  emulated.start = emulated_function<SceKernelThreadEntry>(image.start());
  emulated.stop = image.stop() != 0 ? emulated_function<SceKernelThreadEntry>(image.stop()) : nullptr;
  emulated.code_begin = image.base();
  emulated.code_end = image.base() + image.size_bytes();
  emulated.find_global = [this, &module](const char* name) -> void* {
    const tizo::prx::Symbol* symbol = module.symbols.named(name);
    return symbol != nullptr ? console_.address_space().host(module.image->address_of(symbol->address)) : nullptr;
  };
  emulated.release = [this, &module] {
    console_.memory().free(module.image->block());
    modules_.remove_if([&](const Loaded& m) { return &m == &module; });
  };
  module.file = &console_.modules().add_emulated(std::move(emulated), args, argp, priority);
  return *module.file;
}

std::string Processor::describe(uint32_t address) const {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
  for (const Loaded& m : modules_) {
    if (!m.image->contains(address)) continue;
    const uint32_t link = address - m.image->base();
    if (const tizo::prx::Symbol* symbol = m.symbols.function_at(link)) {
      char offset[16];
      std::snprintf(offset, sizeof offset, "+0x%X", static_cast<unsigned>(link - symbol->address));
      return symbol->name + offset + " (" + text + ")";
    }
    return std::string(m.image->name()) + "+" + std::to_string(link) + " (" + text + ")";
  }
  return text;
}

void Processor::drop_finished_contexts() {
  Scheduler& scheduler = console_.scheduler();
  for (auto it = contexts_.begin(); it != contexts_.end();) {
    if (it->first != 0 && scheduler.thread(it->first) == nullptr) {
      ended_stacks_.push_back(stack_use_of(*it->second));
      console_.memory().free(it->second->stack_block);
      uc_context_free(it->second->registers);
      it = contexts_.erase(it);
    } else {
      ++it;
    }
  }
}

Processor::Context& Processor::context_of_current() {
  const Thread* t = console_.scheduler().current();
  const int32_t id = t != nullptr ? t->id : 0;
  if (auto it = contexts_.find(id); it != contexts_.end()) return *it->second;
  drop_finished_contexts();
  auto context = std::make_unique<Context>();
  context->thread = id;
  context->name = t != nullptr ? t->name : "(no thread)";
  // The thread's stack as the console gives it: in the kernel's partition,
  // of the size it was created with, filled.
  const uint32_t bytes =
      t != nullptr && t->stack_size_bytes > 0 ? static_cast<uint32_t>(t->stack_size_bytes) : kDefaultStackBytes;
  context->stack_block =
      console_.memory().allocate(kPartitionKernel, "stack", Memory::kHighest, bytes, 0);
  if (context->stack_block < 0) {
    fatal("no room in the kernel's partition for the %u-byte stack of thread %s", bytes, context->name.c_str());
  }
  auto* stack = static_cast<uint8_t*>(console_.memory().head_address(context->stack_block));
  std::memset(stack, kStackFill, bytes);
  context->stack_base = console_.address_space().console_address(stack);
  context->stack_top = context->stack_base + bytes;
  check(uc_context_alloc(uc_, &context->registers), "making a thread's registers");
  Context& made = *context;
  contexts_.emplace(id, std::move(context));
  return made;
}

uint32_t Processor::run(uint32_t address, std::span<const uint32_t> args) {
  Context& context = context_of_current();
  // A call inside a call on the same thread keeps the outer one's registers.
  uc_context* outer = nullptr;
  uint32_t sp = context.stack_top - 64;
  if (context.depth > 0) {
    check(uc_context_alloc(uc_, &outer), "keeping a thread's registers");
    check(uc_context_restore(uc_, context.registers), "taking a thread's registers");
    check(uc_context_save(uc_, outer), "keeping a thread's registers");
    sp = (read_register(uc_, UC_MIPS_REG_29) - 64) & ~15u;
  }
  for (std::size_t i = 0; i < std::size(kArgumentRegisters); ++i) {
    write_register(uc_, kArgumentRegisters[i], i < args.size() ? args[i] : 0);
  }
  write_register(uc_, UC_MIPS_REG_29, sp);
  write_register(uc_, UC_MIPS_REG_31, kReturnGate);
  write_register(uc_, UC_MIPS_REG_PC, address);
  check(uc_context_save(uc_, context.registers), "saving a thread's registers");
  ++context.depth;
  const uint32_t result = run_on(context);
  --context.depth;
  if (outer != nullptr) {
    check(uc_context_restore(uc_, outer), "restoring a thread's registers");
    check(uc_context_save(uc_, context.registers), "saving a thread's registers");
    uc_context_free(outer);
  }
  return result;
}

int32_t Processor::run_entry(uint32_t address, uint32_t arg_length, const void* arg_pointer) {
  Context& context = context_of_current();
  uint32_t args[2] = {arg_length, console_.address_space().console_address(arg_pointer)};
  if (arg_length > 0 && arg_pointer != nullptr && context.depth == 0) {
    // The console copies the bytes to the top of the new thread's stack.
    args[1] = context.stack_top - ((arg_length + 15) / 16 * 16);
    std::memcpy(console_.address_space().host(args[1], arg_length), arg_pointer, arg_length);
  }
  return static_cast<int32_t>(run(address, args));
}

uint32_t Processor::run_on(Context& context) {
  Scheduler& scheduler = console_.scheduler();
  for (;;) {
    check(uc_context_restore(uc_, context.registers), "taking a thread's registers");
    *stop_ = Stop{};
    running_ = &context;
    const uc_err err = uc_emu_start(uc_, read_register(uc_, UC_MIPS_REG_PC), 0, 0, 0);
    running_ = nullptr;
    check(uc_context_save(uc_, context.registers), "saving a thread's registers");
    const uint32_t sp = read_register(uc_, UC_MIPS_REG_29);
    if (sp < context.stack_base || sp > context.stack_top) {
      fault(context, "a stack overflow (sp " + describe(sp) + ", its stack starts at " +
                         describe(context.stack_base) + ")");
    }
    if (err != UC_ERR_OK) {
      std::string what = uc_strerror(err);
      if (stop_->bad_access) what += " at " + describe(stop_->bad_address);
      fault(context, what);
    }
    const Stop stop = *stop_;
    switch (stop.kind) {
      case Stop::syscall: {
        if (stop.code == kReturnCode) return read_register(uc_, UC_MIPS_REG_2);
        if (stop.code == kUnresolvedCode) {
          fault(context, "a call of an import the console has not linked (stub at " +
                             describe(read_register(uc_, UC_MIPS_REG_PC) - 4) + ")");
        }
        const auto call = call_of_syscall_code(stop.code);
        if (!call) fault(context, "a syscall the console does not serve (code " + std::to_string(stop.code) + ")");
        serve_call(context, *call);
        break;
      }
      case Stop::breakpoint:
        fault(context, "a break, the console's division by zero among them");
      case Stop::deadline: {
        // The thread's time runs out inside this block: it runs the
        // instructions its time pays for, the deadline's thread takes over
        // at the next one, then this one pays the rest and runs it.
        run_head(context, stop.paid_instructions);
        context.prepaid_block = block_ + 4 * stop.paid_instructions;
        context.has_prepaid_block = true;
        scheduler.charge(stop.cycles);
        break;
      }
      case Stop::early_wake:
        scheduler.early_wake();
        break;
      case Stop::interrupt:
        fault(context, "exception " + std::to_string(stop.code) + ", which the console's processor would raise");
      case Stop::none:
        fault(context, "the processor stopped for no reason");
    }
  }
}

void Processor::run_head(Context& context, uint32_t instructions) {
  if (instructions == 0) return;
  // The core stops at an exit address, which Unicorn builds into the code it
  // translates: the block is translated afresh with the exit where the head
  // ends, and again without it afterwards. The head is straight-line code
  // (never a block's branch), so it ends there unless it faults.
  check(uc_context_restore(uc_, context.registers), "taking a thread's registers");
  const uint32_t pc = read_register(uc_, UC_MIPS_REG_PC);
  uint64_t exit = pc + 4 * instructions;
  check(uc_ctl_set_exits(uc_, &exit, 1), "setting the head's end");
  check(uc_ctl_remove_cache(uc_, pc, exit), "dropping a block's translation");
  *stop_ = Stop{};
  running_ = &context;
  running_head_ = true;
  const uc_err err = uc_emu_start(uc_, pc, 0, 0, 0);
  running_head_ = false;
  running_ = nullptr;
  check(uc_ctl_set_exits(uc_, nullptr, 0), "clearing the head's end");
  check(uc_ctl_remove_cache(uc_, pc, exit), "dropping a block's translation");
  if (err != UC_ERR_OK || stop_->kind != Stop::none) {
    check(uc_context_save(uc_, context.registers), "saving a thread's registers");
    std::string what = err != UC_ERR_OK ? uc_strerror(err) : "an exception";
    if (stop_->bad_access) what += " at " + describe(stop_->bad_address);
    fault(context, what + " in the head of the block at " + describe(pc));
  }
  // Unicorn 2.0.1 leaves the pc register where the run began when it stops
  // at an exit.
  write_register(uc_, UC_MIPS_REG_PC, static_cast<uint32_t>(exit));
  check(uc_context_save(uc_, context.registers), "saving a thread's registers");
  instructions_ += instructions;
  context.instructions += instructions;
}

void Processor::serve_call(Context& context, std::size_t call) {
  CallFrame frame(console_.address_space());
  for (std::size_t i = 0; i < std::size(kArgumentRegisters); ++i) {
    frame.args[i] = read_register(uc_, kArgumentRegisters[i]);
  }
  adapters_[call](frame);
  if (!frame.fault.empty()) {
    const std::string_view function = platform_imports::kImports[call].function;
    fault(context, std::string(function) + ": " + frame.fault);
  }
  // Other threads used the core meanwhile.
  check(uc_context_restore(uc_, context.registers), "taking a thread's registers");
  write_register(uc_, UC_MIPS_REG_2, frame.result);
  check(uc_context_save(uc_, context.registers), "saving a thread's registers");
}

void Processor::fault(const Context& context, const std::string& what) {
  check(uc_context_restore(uc_, context.registers), "taking a thread's registers");
  const uint32_t pc = read_register(uc_, UC_MIPS_REG_PC);
  fatal("thread %s (id %d) on the console's processor: %s, in the block at %s, pc %s", context.name.c_str(),
        context.thread, what.c_str(), describe(block_).c_str(), describe(pc).c_str());
}

uint64_t Processor::instructions_of(int32_t thread) const {
  const auto it = contexts_.find(thread);
  return it != contexts_.end() ? it->second->instructions : 0;
}

CodeRunner::StackUse Processor::stack_use_of(const Context& context) const {
  const uint32_t size = context.stack_top - context.stack_base;
  const uint8_t* stack = console_.address_space().host(context.stack_base, size);
  uint32_t untouched = 0;
  while (untouched < size && stack[untouched] == kStackFill) ++untouched;
  return {context.thread, context.name, size, size - untouched};
}

std::vector<CodeRunner::StackUse> Processor::stack_use() const {
  std::vector<StackUse> use = ended_stacks_;
  for (const auto& [id, context] : contexts_) {
    if (id != 0) use.push_back(stack_use_of(*context));
  }
  std::sort(use.begin(), use.end(), [](const StackUse& a, const StackUse& b) { return a.thread < b.thread; });
  return use;
}

}  // namespace sim

// Unicorn 2.0.1 keeps a translated page's code bitmap past uc_close; the
// leak checker of the sanitizer builds is told that it is Unicorn's, not the
// model's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libunicorn.so\n";
}
