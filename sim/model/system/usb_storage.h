// The USB storage driver: in USB storage mode the system loads
// "sceUSB_Stor_Driver" to lend the memory stick to a PC over the cable, and
// the camera plugin must give the port up.
//
// Events it publishes (usb_storage.cpp): "storage-on" and "storage-off", the
// driver appearing and going.
#pragma once

#include <functional>
#include <string>

#include "sim/model/kernel/console.h"

namespace sim {

inline constexpr const char* kStorageDriver = "sceUSB_Stor_Driver";

class UsbStorage : public Device {
 public:
  explicit UsbStorage(Console& console) : console_(console) {}

  // Loads or unloads the driver; false when it already was as asked.
  bool set(bool on);
  bool on() const;

  // Told each time the driver is loaded or unloaded.
  std::function<void(const std::string& name, bool loaded)> on_change;

 private:
  Console& console_;
};

}  // namespace sim
