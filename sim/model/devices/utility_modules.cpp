/*
 * Tracks which optional USB modules and audio-visual codec module are loaded, and serves the four
 * sceUtility load and unload functions over that state. Each extern "C" function builds a Call,
 * which traces the call and charges its latency, then forwards to the console's UtilityModules
 * device and hands the result to done. A load checks, in order, the module number, a duplicate
 * load, the USB dependency on the accessory base and then the load_fail counter. Every successful
 * load or unload is reported through on_change.
 */
#include "sim/model/devices/utility_modules.h"

#include "platform/errors.h"
#include "platform/utility.h"
#include "sim/model/kernel/call.h"

namespace sim {

// The faults the utility modules can inject.
constexpr EventKind kEvents[] = {
    counted_fault<UtilityModules, &UtilityModules::load_fail>("load-fail", "the next N utility module loads fail (no room)", 2),
};

std::span<const EventKind> utility_module_events() { return kEvents; }

namespace {
// USB modules 3, 4 and 5 depend on the accessory base; modules 1 and 2 load on their own.
bool needs_base(int32_t module) { return module >= 3 && module <= 5; }
}  // namespace

void UtilityModules::changed(const char* kind, int32_t module, bool loaded) {
  if (on_change) {
    on_change(std::string(kind) + ":" + std::to_string(module), loaded);
  }
}

int32_t UtilityModules::load_usb(int32_t module) {
  if (!valid_usb(module)) {
    return psp_error::kUtilityInvalidModule;
  }
  if (usb_[module]) {
    return psp_error::kUtilityModuleLoaded;
  }
  if (needs_base(module) && !usb_[kUsbModuleAccessoryBase]) {
    return psp_error::kUtilityDependency;
  }
  // take() is reached only by loads that passed every rule, so an invalid, duplicate or
  // dependency-blocked request never uses up an armed fault.
  if (load_fail.take()) {
    return psp_error::kMemblockAllocFailed;
  }
  usb_[module] = true;
  changed("usb", module, true);
  return 0;
}

int32_t UtilityModules::unload_usb(int32_t module) {
  if (!valid_usb(module)) {
    return psp_error::kUtilityInvalidModule;
  }
  if (!usb_[module]) {
    return psp_error::kUtilityModuleNotLoaded;
  }
  // Mirror of the load rule: the accessory base stays loaded while any module that needs it is
  // loaded.
  if (module == kUsbModuleAccessoryBase && (usb_[3] || usb_[4] || usb_[5])) {
    return psp_error::kUtilityDependency;
  }
  usb_[module] = false;
  changed("usb", module, false);
  return 0;
}

int32_t UtilityModules::load_av(int32_t module) {
  if (module != 0) {
    return psp_error::kUtilityInvalidModule;
  }
  if (av_codec_) {
    return psp_error::kUtilityModuleLoaded;
  }
  if (load_fail.take()) {
    return psp_error::kMemblockAllocFailed;
  }
  av_codec_ = true;
  changed("av", module, true);
  return 0;
}

int32_t UtilityModules::unload_av(int32_t module) {
  if (module != 0) {
    return psp_error::kUtilityInvalidModule;
  }
  if (!av_codec_) {
    return psp_error::kUtilityModuleNotLoaded;
  }
  av_codec_ = false;
  changed("av", module, false);
  return 0;
}

// valid_usb is tested first so an out-of-range module never indexes the six-slot usb_ array; slot
// 0 is never set, so module 0 reads as not loaded.
bool UtilityModules::usb_loaded(int32_t module) const { return valid_usb(module) && usb_[module]; }
bool UtilityModules::av_loaded(int32_t module) const { return module == kAvModuleCodec && av_codec_; }

}  // namespace sim

// The platform's sceUtility functions.
extern "C" {

int32_t sceUtilityLoadUsbModule(int32_t module) {
  static const sim::CallSite site("sceUtilityLoadUsbModule");
  sim::Call call(site, module);
  return call.done(call.console().device<sim::UtilityModules>().load_usb(module));
}

int32_t sceUtilityUnloadUsbModule(int32_t module) {
  static const sim::CallSite site("sceUtilityUnloadUsbModule");
  sim::Call call(site, module);
  return call.done(call.console().device<sim::UtilityModules>().unload_usb(module));
}

int32_t sceUtilityLoadAvModule(int32_t module) {
  static const sim::CallSite site("sceUtilityLoadAvModule");
  sim::Call call(site, module);
  return call.done(call.console().device<sim::UtilityModules>().load_av(module));
}

int32_t sceUtilityUnloadAvModule(int32_t module) {
  static const sim::CallSite site("sceUtilityUnloadAvModule");
  sim::Call call(site, module);
  return call.done(call.console().device<sim::UtilityModules>().unload_av(module));
}

}  // extern "C"
