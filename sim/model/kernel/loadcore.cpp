// LoadCoreForKernel and the custom firmware's SystemCtrlForKernel on the
// simulated console: module lookup and the start-module hook.
#include "platform/loadcore.h"

#include "platform/systemctrl.h"
#include "sim/model/kernel/call.h"
#include "sim/model/kernel/modules.h"

extern "C" {

SceModule* sceKernelFindModuleByName(const char* name) {
  static const sim::CallSite site("sceKernelFindModuleByName");
  sim::Call call(site, name);
  SceModule* found = name != nullptr ? call.console().modules().find(name) : nullptr;
  return call.done(found, found != nullptr ? found->module_id : 0);
}

StartModuleHandler sctrlHENSetStartModuleHandler(StartModuleHandler handler) {
  static const sim::CallSite site("sctrlHENSetStartModuleHandler");
  sim::Call call(site, reinterpret_cast<const void*>(handler));
  StartModuleHandler previous = call.console().modules().set_handler(handler);
  call.done();
  return previous;
}

}  // extern "C"
