// SysMemUserForUser on the simulated console.
#include "platform/sysmem.h"

#include <cstdint>

#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/call.h"
#include "sim/model/kernel/memory.h"

extern "C" {

int32_t sceKernelAllocPartitionMemory(int32_t partition, const char* name, int32_t type,
                                      uint32_t size_bytes, void* address) {
  static const sim::CallSite site("sceKernelAllocPartitionMemory");
  sim::Call call(site, partition, name, type, size_bytes, address);
  // An address in console memory, or the value itself: a console address or
  // an alignment, as code built for the console passes them.
  const uint32_t in_memory = call.console().address_space().console_address(address);
  const auto place = in_memory != 0 ? in_memory : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  return call.done(call.console().memory().allocate(partition, name, type, size_bytes, place));
}

void* sceKernelGetBlockHeadAddr(int32_t blockid) {
  static const sim::CallSite site("sceKernelGetBlockHeadAddr");
  sim::Call call(site, blockid);
  void* head = call.console().memory().head_address(blockid);
  return call.done(head, head != nullptr ? blockid : 0);
}

int32_t sceKernelFreePartitionMemory(int32_t blockid) {
  static const sim::CallSite site("sceKernelFreePartitionMemory");
  sim::Call call(site, blockid);
  return call.done(call.console().memory().free(blockid));
}

}  // extern "C"
