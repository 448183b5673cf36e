/*
 * Keeps the registry of loaded modules and runs their start and stop routines. Records take
 * fixed-size slots in the kernel's object memory. Slots never used come first, then freed ones in
 * first-in, first-out order. start, load_file and add_emulated each build a StartRequest, and
 * launch hands it to a new loader thread. loader_entry recovers the request and run calls the
 * hook, registers the record, runs the routine and drops the request. unload_file removes, in
 * order, the module's threads, its pending requests, its hook, its registration and its library.
 * files_ is a list, so a LoadedModule reference stays valid while other modules come and go.
 */
#include "sim/model/kernel/modules.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/code_runner.h"
#include "sim/model/kernel/console.h"
#include "sim/model/kernel/fatal.h"
#include "sim/model/kernel/scheduler.h"

namespace sim {

namespace {

// The start of the record a module exports as module_info, as the console's
// loader reads it.
struct ExportedModuleInfo {
  uint16_t attribute;
  uint8_t version[2];
  char name[28];
};

// One byte of the record's name is left for the terminating zero.
constexpr std::size_t kNameChars = sizeof(SceModule::name) - 1;

bool same_object(const void* a, const void* b) {
  Dl_info ia{};
  Dl_info ib{};
  // Two addresses are in the same shared object if dladdr resolves both and their load bases
  // match; it is false if either lies in no loaded object.
  return dladdr(a, &ia) != 0 && dladdr(b, &ib) != 0 && ia.dli_fbase == ib.dli_fbase;
}

const void* code_address(SceKernelThreadEntry fn) {
  return reinterpret_cast<const void*>(fn);
}

}  // namespace

// is_stop marks a module_stop run, which skips the hook and the registration.
struct Modules::StartRequest {
  Modules* owner = nullptr;
  bool is_stop = false;
  SceModule* record = nullptr;
  SceKernelThreadEntry routine = nullptr;
  uint32_t args = 0;
  void* argp = nullptr;
  LoadedModule* file = nullptr;
  int32_t thread_id = -1;
};

void* LoadedModule::symbol(const char* name) const {
  // A host module is searched with dlsym; an emulated one uses its find_global, if it has one.
  if (handle != nullptr) return dlsym(handle, name);
  return find_global ? find_global(name) : nullptr;
}

Modules::Modules(Console& console) : console_(console) {
}

Modules::~Modules() {
  unload_all();
}

SceModule* Modules::make_record(std::string_view name, uint16_t attribute, const uint8_t* version) {
  // Slots never used go first, then freed ones, oldest first: a record that
  // code still holds after its module went keeps its bytes for as long as the
  // kernel's object memory allows.
  constexpr uint32_t kRecordBytes = sizeof(SceModule);
  // Integer division drops a partial record at the end of the object memory.
  constexpr uint32_t kSlots = console_map::kKernelObjectsBytes / kRecordBytes;
  uint32_t slot = 0;
  if (next_record_slot_ < kSlots) {
    slot = next_record_slot_++;
  } else if (!free_record_slots_.empty()) {
    slot = free_record_slots_.front();
    free_record_slots_.pop_front();
  } else {
    fatal("the kernel's memory holds no more than %u module records", kSlots);
  }
  // Records are whole words apart from the start of the kernel's objects.
  auto* record = static_cast<SceModule*>(static_cast<void*>(
      console_.address_space().host(console_map::kKernelObjects + slot * kRecordBytes, kRecordBytes)));
  // Zeroing first keeps the name terminated, since at most kNameChars bytes are copied.
  std::memset(record, 0, sizeof(SceModule));
  const std::size_t n = std::min(name.size(), kNameChars);
  std::memcpy(record->name, name.data(), n);
  record->attribute = attribute;
  // Without a version, as in add and start, the record gets 1.1.
  record->version[0] = version != nullptr ? version[0] : 1;
  record->version[1] = version != nullptr ? version[1] : 1;
  record->module_id = console_.uids().take();
  return record;
}

void Modules::release_record(SceModule* record) {
  const uint32_t address = console_.address_space().console_address(record) & console_map::kPhysicalMask;
  // Turns the record's address back into its slot index, which later allocations reuse.
  free_record_slots_.push_back((address - console_map::kKernelObjects) / uint32_t{sizeof(SceModule)});
}

SceModule* Modules::find(std::string_view name) const {
  for (SceModule* record : loaded_) {
    if (name == record->name) {
      return record;
    }
  }
  return nullptr;
}

SceModule* Modules::add(std::string_view name, uint16_t attribute) {
  SceModule* record = make_record(name, attribute, nullptr);
  loaded_.push_back(record);
  return record;
}

bool Modules::remove(std::string_view name) {
  auto it = std::find_if(loaded_.begin(), loaded_.end(),
                         [&](const SceModule* r) { return name == r->name; });
  if (it == loaded_.end()) {
    return false;
  }
  SceModule* record = *it;
  loaded_.erase(it);
  release_record(record);
  return true;
}

std::vector<std::string> Modules::names() const {
  std::vector<std::string> all;
  for (const SceModule* record : loaded_) {
    all.emplace_back(record->name);
  }
  return all;
}

int32_t Modules::start(std::string_view name, int32_t priority) {
  auto request = std::make_unique<StartRequest>();
  // start has no routine and no file, so run only calls the hook and registers the record.
  request->record = make_record(name, 0, nullptr);
  return launch(std::move(request), priority);
}

LoadedModule& Modules::load_file(const std::string& path, uint32_t args, void* argp,
                                 int32_t priority) {
  // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than later on a
  // loader thread.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    fatal("cannot load module %s: %s", path.c_str(), dlerror());
  }
  LoadedModule& file = files_.emplace_back();
  file.path = path;
  file.handle = handle;
  file.start = reinterpret_cast<SceKernelThreadEntry>(dlsym(handle, "module_start"));
  file.stop = reinterpret_cast<SceKernelThreadEntry>(dlsym(handle, "module_stop"));
  const auto* info = static_cast<const ExportedModuleInfo*>(dlsym(handle, "module_info"));
  if (file.start == nullptr || info == nullptr) {
    fatal("module %s exports no module_start or no module_info", path.c_str());
  }
  // strnlen bounds the name to kNameChars, even when the exported name fills its 28 bytes without
  // a zero.
  const std::string_view name(info->name, strnlen(info->name, kNameChars));
  file.record = make_record(name, info->attribute, info->version);
  start_file(file, args, argp, priority);
  return file;
}

void Modules::start_file(LoadedModule& file, uint32_t args, void* argp, int32_t priority) {
  auto request = std::make_unique<StartRequest>();
  request->record = file.record;
  request->routine = file.start;
  request->args = args;
  request->argp = argp;
  request->file = &file;
  launch(std::move(request), priority);
}

LoadedModule& Modules::add_emulated(Emulated module, uint32_t args, void* argp, int32_t priority) {
  LoadedModule& file = files_.emplace_back();
  file.path = std::move(module.path);
  file.start = module.start;
  file.stop = module.stop;
  file.code_begin = module.code_begin;
  file.code_end = module.code_end;
  file.find_global = std::move(module.find_global);
  file.release = std::move(module.release);
  file.record = make_record(module.name, module.attribute, module.version);
  start_file(file, args, argp, priority);
  return file;
}

int32_t Modules::stop_file(LoadedModule& module, uint32_t args, void* argp, int32_t priority) {
  if (module.stop == nullptr) {
    // Without a stop routine, no thread is created and stop_result stays empty.
    return -1;
  }
  auto request = std::make_unique<StartRequest>();
  request->is_stop = true;
  request->record = module.record;
  request->routine = module.stop;
  request->args = args;
  request->argp = argp;
  request->file = &module;
  return launch(std::move(request), priority);
}

int32_t Modules::launch(std::unique_ptr<StartRequest> request, int32_t priority) {
  Scheduler& scheduler = console_.scheduler();
  request->owner = this;
  const int32_t id =
      scheduler.create_thread("module_loader", &Modules::loader_entry, priority, 0x4000, 0);
  if (id < 0) {
    fatal("cannot create a module loader thread: 0x%08X", static_cast<unsigned>(id));
  }
  request->thread_id = id;
  // The raw pointer is taken before ownership moves into requests_, which holds the request until
  // run or unload_file removes it.
  StartRequest* raw = request.get();
  requests_.push_back(std::move(request));
  // The thread receives its own copy of the pointer's bytes.
  scheduler.start_thread(id, sizeof raw, &raw);
  return id;
}

int32_t Modules::loader_entry(uint32_t /*args*/, void* argp) {
  // argp points at the copied bytes of the StartRequest pointer, not at the request itself.
  StartRequest* request = *static_cast<StartRequest**>(argp);
  Modules& self = *request->owner;
  self.run(*request);
  self.console_.scheduler().exit_current(0, true);
}

void Modules::run(StartRequest& request) {
  // Registration happens after the hook returns, which is why the hook cannot find its own module
  // by a lookup.
  if (!request.is_stop) {
    if (handler_ != nullptr) {
      call_start_handler(console_, handler_, request.record);
    }
    loaded_.push_back(request.record);
  }
  if (request.routine != nullptr) {
    const int32_t result = call_entry(console_, request.routine, request.args, request.argp);
    if (request.file != nullptr) {
      (request.is_stop ? request.file->stop_result : request.file->start_result) = result;
    }
  }
  // The request leaves requests_ only after its routine returns, so until then unload_file can
  // still cancel its thread.
  requests_.remove_if([&](const std::unique_ptr<StartRequest>& r) { return r.get() == &request; });
}

void Modules::unload_file(LoadedModule& module) {
  Scheduler& scheduler = console_.scheduler();
  // The start routine's address identifies the module's shared object for same_object.
  const void* base = code_address(module.start);
  // Code of the module: a host module's by its shared object, an emulated
  // one's by its addresses.
  auto in_module = [&](const void* code) {
    if (module.handle == nullptr) {
      const auto address = emulated_address(code);
      return address && *address >= module.code_begin && *address < module.code_end;
    }
    return same_object(code, base);
  };
  // A thread is terminated when its entry function lies in the module.
  for (int32_t id : scheduler.thread_ids()) {
    const Thread* t = scheduler.thread(id);
    if (t != nullptr && in_module(code_address(t->entry))) {
      scheduler.terminate_delete(id);
    }
  }
  // A loader thread that has not yet run the module's routine must not.
  requests_.remove_if([&](const std::unique_ptr<StartRequest>& r) {
    if (r->file != &module) {
      return false;
    }
    scheduler.terminate_delete(r->thread_id);
    return true;
  });
  if (handler_ != nullptr && in_module(reinterpret_cast<const void*>(handler_))) {
    handler_ = nullptr;
  }
  // A record already removed through remove is not released a second time.
  if (std::find(loaded_.begin(), loaded_.end(), module.record) != loaded_.end()) {
    loaded_.erase(std::remove(loaded_.begin(), loaded_.end(), module.record), loaded_.end());
    release_record(module.record);
  }
  // The library is closed only after its threads and hook are gone, so nothing still runs its
  // code.
  if (module.handle != nullptr) {
    dlclose(module.handle);
  } else if (module.release) {
    module.release();
  }
  // The LoadedModule is erased last, because every step above still reads it through module.
  files_.remove_if([&](const LoadedModule& m) { return &m == &module; });
}

void Modules::unload_all() {
  while (!files_.empty()) {
    // Takes the back each time, so files are unloaded newest first.
    unload_file(files_.back());
  }
}

StartModuleHandler Modules::set_handler(StartModuleHandler next) {
  // The previous hook is returned so the caller can restore it later.
  StartModuleHandler previous = handler_;
  handler_ = next;
  return previous;
}

}  // namespace sim
