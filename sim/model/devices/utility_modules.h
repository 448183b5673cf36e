// The optional system modules that sceUtility loads: USB modules 1-5 and the
// audio-visual codec module 0.
//
// Faults it can inject:
//   - load_fail: the next N loads fail (no room for the module).
//
// Rules as on the console: USB modules 3, 4 and 5 need module 2 loaded first; a
// module cannot be loaded twice or unloaded when absent; module 2 cannot be
// unloaded while a module that needs it is loaded. Loads and unloads take time
// (the glue charges the call's latency before the model acts).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/model/kernel/console.h"
#include "sim/model/devices/fault_counter.h"

namespace sim {

class UtilityModules : public Device {
 public:
  explicit UtilityModules(Console& /*console*/) {}

  int32_t load_usb(int32_t module);
  int32_t unload_usb(int32_t module);
  int32_t load_av(int32_t module);
  int32_t unload_av(int32_t module);

  bool usb_loaded(int32_t module) const;
  bool av_loaded(int32_t module) const;

  // Called after every change, with a name such as "usb:4" or "av:0".
  std::function<void(const std::string& name, bool loaded)> on_change;

  FaultCounter load_fail;

 private:
  static bool valid_usb(int32_t module) { return module >= 1 && module <= 5; }
  void changed(const char* kind, int32_t module, bool loaded);

  bool usb_[6] = {};
  bool av_codec_ = false;
};

}  // namespace sim
