// The USB port: its drivers, activation and the camera on the cable.
//
// Faults it can inject:
//   - activate_fail: the next N activations fail (on the console activation
//     does not depend on the camera being plugged in; it fails only like this);
//   - unplug() / plug(): the camera leaves or joins the cable at any moment.
//
// The state word reaches "connection established" (low bits 0x2) only while
// the camera is plugged in, the bus, accessory-base and camera drivers run,
// USB is activated for the camera's product id, and the enumeration delay has
// passed since the last of those became true. A driver needs its utility
// module loaded: the accessory base needs USB module 2, the camera drivers
// module 4.
#pragma once

#include <cstdint>
#include <string>

#include "sim/model/kernel/console.h"
#include "sim/model/devices/fault_counter.h"
#include "sim/model/devices/utility_modules.h"

namespace sim {

class UsbBus : public Device {
 public:
  explicit UsbBus(Console& console) : modules_(console.device<UtilityModules>()) {}

  int32_t start_driver(const std::string& name, uint64_t now_us);
  int32_t stop_driver(const std::string& name, uint64_t now_us);
  int32_t activate(uint32_t product_id, uint64_t now_us);
  int32_t deactivate(uint32_t product_id, uint64_t now_us);
  int32_t state(uint64_t now_us) const;

  void unplug(uint64_t now_us);
  void plug(uint64_t now_us);
  bool plugged() const { return plugged_; }
  bool activated() const { return activated_; }
  bool driver_started(const std::string& name) const;
  bool established(uint64_t now_us) const;
  // Bumped whenever the link goes down, so that the camera can tell that a
  // stream it set up belongs to an earlier connection.
  uint64_t link_generation() const { return generation_; }

  FaultCounter activate_fail;

 private:
  enum Driver { kBus, kAccBase, kCam, kCamMic, kDriverCount };
  static int driver_index(const std::string& name);
  bool driver_available(int driver) const;
  bool link_conditions() const;
  void update_link(uint64_t now_us);

  const UtilityModules& modules_;
  bool started_[kDriverCount] = {};
  bool any_started_ = false;
  bool activated_ = false;
  bool plugged_ = true;
  bool link_ = false;
  uint64_t link_since_us_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace sim
