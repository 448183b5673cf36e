/*
 * Models the USB bus the camera is reached through. sceUsbStart and sceUsbStop mark drivers
 * started, sceUsbActivate and sceUsbDeactivate toggle activation, and the unplug and plug events
 * move the cable. After each such change update_link works out again whether the link is up.
 * sceUsbGetState reports the connection as established only 50 ms after the link came up. The
 * accessory-base and camera drivers can start only while their USB module is loaded.
 */
#include "sim/model/devices/usb_bus.h"

#include "platform/errors.h"
#include "platform/usb.h"
#include "platform/utility.h"
#include "sim/model/kernel/call.h"

namespace sim {

// The faults the bus can inject. Unplugging leaves the camera off the cable
// until "plug".
constexpr EventKind kEvents[] = {
    {"unplug", EventArg::none, "the camera leaves the cable", true,
     [](Console& console, const Action&) { console.device<UsbBus>().unplug(console.now_us()); }, nullptr, nullptr,
     {true, 0, "plug"}},
    {"plug", EventArg::none, "the camera joins the cable again", false,
     [](Console& console, const Action&) { console.device<UsbBus>().plug(console.now_us()); }, nullptr, nullptr, {}},
    counted_fault<UsbBus, &UsbBus::activate_fail>("activate-fail", "the next N USB activations fail", 3),
};

std::span<const EventKind> usb_bus_events() { return kEvents; }

namespace {
// How long the camera takes to enumerate after the link conditions are met.
constexpr uint64_t kEnumerationDelayUs = 50000;
// A name's position here is the index driver_index returns and the slot of started_ it uses.
constexpr const char* kDriverNames[] = {"USBBusDriver", "USBAccBaseDriver", "USBCamDriver",
                                        "USBCamMicDriver"};
}

// Matches the name exactly, case included; an unknown name gives -1, which start and stop report
// as driver not found.
int UsbBus::driver_index(const std::string& name) {
  for (int i = 0; i < kDriverCount; ++i) {
    if (name == kDriverNames[i]) {
      return i;
    }
  }
  return -1;
}

// Only starting checks this; stopping a started driver works whether or not its module is still
// loaded.
bool UsbBus::driver_available(int driver) const {
  switch (driver) {
    case kAccBase:
      return modules_.usb_loaded(kUsbModuleAccessoryBase);
    case kCam:
    case kCamMic:
      return modules_.usb_loaded(kUsbModuleCamera);
    default:
      return true;
  }
}

bool UsbBus::driver_started(const std::string& name) const {
  const int i = driver_index(name);
  return i >= 0 && started_[i];
}

// The camera-mic driver is not needed for the link; the cable, activation, and the bus,
// accessory-base and camera drivers all are.
bool UsbBus::link_conditions() const {
  return plugged_ && activated_ && started_[kBus] && started_[kAccBase] && started_[kCam];
}

// Stores the time the link comes up, which starts the enumeration delay, and counts each time it
// goes down. A call that leaves the link as it was keeps link_since_us_ unchanged, so the delay is
// not restarted.
void UsbBus::update_link(uint64_t now_us) {
  const bool up = link_conditions();
  if (up && !link_) {
    link_since_us_ = now_us;
  }
  if (!up && link_) {
    ++generation_;
  }
  link_ = up;
}

int32_t UsbBus::start_driver(const std::string& name, uint64_t now_us) {
  const int i = driver_index(name);
  if (i < 0 || !driver_available(i)) {
    return psp_error::kUsbDriverNotFound;
  }
  if (started_[i]) {
    return psp_error::kUsbAlreadyStarted;
  }
  started_[i] = true;
  // any_started_ is never cleared, so after the first start state stops reporting not-started,
  // even once every driver is stopped again.
  any_started_ = true;
  update_link(now_us);
  return 0;
}

int32_t UsbBus::stop_driver(const std::string& name, uint64_t now_us) {
  const int i = driver_index(name);
  if (i < 0) {
    return psp_error::kUsbDriverNotFound;
  }
  if (!started_[i]) {
    return psp_error::kUsbNotStarted;
  }
  started_[i] = false;
  update_link(now_us);
  return 0;
}

int32_t UsbBus::activate(uint32_t product_id, uint64_t now_us) {
  // Only the camera's product ID is accepted. Because || short-circuits, an armed activate-fail
  // fault is used up only by a call with that ID. Activating twice succeeds.
  if (product_id != kUsbCamProductId || activate_fail.take()) {
    return psp_error::kUsbActivateFailed;
  }
  activated_ = true;
  update_link(now_us);
  return 0;
}

int32_t UsbBus::deactivate(uint32_t product_id, uint64_t now_us) {
  // Deactivating while not activated fails with the same error as a failed activation.
  if (product_id != kUsbCamProductId || !activated_) {
    return psp_error::kUsbActivateFailed;
  }
  activated_ = false;
  update_link(now_us);
  return 0;
}

// If the link came up at 1,000,000 us, it counts as established from 1,050,000 us on.
bool UsbBus::established(uint64_t now_us) const {
  return link_ && now_us >= link_since_us_ + kEnumerationDelayUs;
}

int32_t UsbBus::state(uint64_t now_us) const {
  if (!any_started_) {
    return psp_error::kUsbDriverNotStarted;
  }
  // The word always carries one activation bit and one cable bit. An established link adds the
  // connection bit; otherwise a deactivated bus also reports stopped, and an activated one still
  // enumerating gets neither.
  int32_t word = activated_ ? kUsbStateActivated : kUsbStateDeactivated;
  word |= plugged_ ? kUsbStateCableConnected : kUsbStateDisconnected;
  if (established(now_us)) {
    word |= kUsbStateConnectionEstablished;
  } else if (!activated_) {
    word |= kUsbStateStopped;
  }
  return word;
}

// Driven by the unplug and plug events above, at the console's current time.
void UsbBus::unplug(uint64_t now_us) {
  plugged_ = false;
  update_link(now_us);
}

void UsbBus::plug(uint64_t now_us) {
  plugged_ = true;
  update_link(now_us);
}

}  // namespace sim

// The platform's sceUsb functions.
extern "C" {

int32_t sceUsbStart(const char* driver_name, int32_t args_size, void* args) {
  static const sim::CallSite site("sceUsbStart");
  sim::Call call(site, driver_name, args_size, args);
  sim::Console& console = call.console();
  // A null driver name is passed as empty, which matches no driver and so fails as not found.
  return call.done(console.device<sim::UsbBus>().start_driver(driver_name != nullptr ? driver_name : "",
                                                              console.now_us()));
}

int32_t sceUsbStop(const char* driver_name, int32_t args_size, void* args) {
  static const sim::CallSite site("sceUsbStop");
  sim::Call call(site, driver_name, args_size, args);
  sim::Console& console = call.console();
  return call.done(console.device<sim::UsbBus>().stop_driver(driver_name != nullptr ? driver_name : "",
                                                             console.now_us()));
}

int32_t sceUsbActivate(uint32_t product_id) {
  static const sim::CallSite site("sceUsbActivate");
  sim::Call call(site, sim::Hex{product_id});
  sim::Console& console = call.console();
  return call.done(console.device<sim::UsbBus>().activate(product_id, console.now_us()));
}

int32_t sceUsbDeactivate(uint32_t product_id) {
  static const sim::CallSite site("sceUsbDeactivate");
  sim::Call call(site, sim::Hex{product_id});
  sim::Console& console = call.console();
  return call.done(console.device<sim::UsbBus>().deactivate(product_id, console.now_us()));
}

int32_t sceUsbGetState(void) {
  static const sim::CallSite site("sceUsbGetState");
  sim::Call call(site);
  sim::Console& console = call.console();
  return call.done(console.device<sim::UsbBus>().state(console.now_us()));
}

}  // extern "C"
