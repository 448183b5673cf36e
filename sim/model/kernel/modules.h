// Modules: the registry of loaded modules that sceKernelFindModuleByName
// searches, the custom firmware's start-module hook, and plugins loaded from
// shared objects.
//
// A module's record is laid out as the console's (platform/loadcore.h) and
// lies in the kernel's memory. Once its module is unregistered its memory is
// taken again only after every other free record's, so a record that target
// code still holds stays readable for thousands of registrations.
//
// Starting a module runs on a new system thread ("module_loader", priority
// kLoaderPriority): it calls the installed hook with the record, registers the
// module as loaded, then runs the module's start routine, if it has one. The
// hook therefore sees a module that a lookup does not find yet.
//
// A module file is a plugin built as a shared object (with -fno-gnu-unique, so
// that unloading really unloads it). It is opened with dlopen(RTLD_LOCAL), so
// every console that loads it gets fresh process-wide state, as a module load
// does on the console. It must export module_start and module_info (attribute,
// version, name, as the console's module info record starts) and may export
// module_stop. Load one file at most once per console.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loadcore.h"
#include "platform/systemctrl.h"
#include "platform/threadman.h"
#include "sim/model/kernel/thread.h"

namespace sim {

class Console;


struct LoadedModule {
  std::string path;
  void* handle = nullptr;  // a module built for the host
  // A module of the console's own, on the emulated processor: the console
  // addresses its code lies between, what finds its globals, what frees its
  // memory when it is unloaded.
  uint32_t code_begin = 0;
  uint32_t code_end = 0;
  std::function<void*(const char* name)> find_global;
  std::function<void()> release;
  SceModule* record = nullptr;
  SceKernelThreadEntry start = nullptr;
  SceKernelThreadEntry stop = nullptr;
  std::optional<int32_t> start_result;  // once module_start has returned
  std::optional<int32_t> stop_result;

  // The address of an exported symbol, or null. Globals of the plugin at
  // namespace scope are found by their plain name (g_tracker, g_command).
  void* symbol(const char* name) const;
  template <class T>
  T* global(const char* name) const {
    return static_cast<T*>(symbol(name));
  }
};

class Modules {
 public:
  explicit Modules(Console& console);
  ~Modules();
  Modules(const Modules&) = delete;
  Modules& operator=(const Modules&) = delete;

  // The loaded module with exactly this name, or null.
  SceModule* find(std::string_view name) const;
  // Registers a module as loaded at once, without the hook (system modules
  // such as "VshControl"). Names longer than 27 characters are cut.
  SceModule* add(std::string_view name, uint16_t attribute = 0);
  bool remove(std::string_view name);
  std::vector<std::string> names() const;

  // Starts a module that has no code of its own here; returns the thread id.
  int32_t start(std::string_view name, int32_t priority = kLoaderPriority);

  LoadedModule& load_file(const std::string& path, uint32_t args, void* argp,
                          int32_t priority = kLoaderPriority);
  // A module of the console's own that the emulated processor has put in
  // memory: its record is registered and module_start runs as for load_file.
  // start and stop are emulated functions (code_runner.h).
  struct Emulated {
    std::string path;
    std::string name;
    uint16_t attribute = 0;
    uint8_t version[2] = {0, 0};
    SceKernelThreadEntry start = nullptr;
    SceKernelThreadEntry stop = nullptr;
    uint32_t code_begin = 0;
    uint32_t code_end = 0;
    std::function<void*(const char* name)> find_global;
    std::function<void()> release;
  };
  LoadedModule& add_emulated(Emulated module, uint32_t args, void* argp, int32_t priority = kLoaderPriority);
  // Runs module_stop on a system thread; its result lands in stop_result.
  int32_t stop_file(LoadedModule& module, uint32_t args, void* argp,
                    int32_t priority = kLoaderPriority);
  // Terminates the threads whose entry lies in the module (and loader threads
  // still to run its routines), removes a hook that lies in it, unregisters
  // it and closes the shared object. A thread of another module blocked
  // inside this one's code (in its hook, say) is not found: unload only a
  // module whose code nobody is inside.
  void unload_file(LoadedModule& module);
  // Unloads every module file, newest first.
  void unload_all();

  StartModuleHandler set_handler(StartModuleHandler next);
  StartModuleHandler handler() const { return handler_; }

 private:
  struct StartRequest;
  static int32_t loader_entry(uint32_t args, void* argp);
  SceModule* make_record(std::string_view name, uint16_t attribute, const uint8_t* version);
  void release_record(SceModule* record);
  int32_t launch(std::unique_ptr<StartRequest> request, int32_t priority);
  // Runs module_start of a file just loaded, on a loader thread.
  void start_file(LoadedModule& file, uint32_t args, void* argp, int32_t priority);
  void run(StartRequest& request);

  Console& console_;
  StartModuleHandler handler_ = nullptr;
  // Records lie in the kernel's object memory (address_space.h).
  uint32_t next_record_slot_ = 0;
  std::deque<uint32_t> free_record_slots_;
  std::vector<SceModule*> loaded_;                 // in load order
  std::list<std::unique_ptr<StartRequest>> requests_;
  std::list<LoadedModule> files_;
};

}  // namespace sim
