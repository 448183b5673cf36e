#include "sim/model/system/usb_storage.h"

#include "sim/model/events.h"
#include "sim/model/kernel/modules.h"

namespace sim {

namespace {

void switch_storage(Console& console, bool on) { console.device<UsbStorage>().set(on); }

// Storage mode flickers as often as not: half of its changes come within a
// teardown's time of the one before, where a stop and a start meet.
constexpr EventKind kEvents[] = {
    {"storage-on", EventArg::none, "USB storage mode starts (its driver loads)", false,
     [](Console& console, const Action&) { switch_storage(console, true); }, nullptr, nullptr,
     {true, 0, "storage-off", true}},
    {"storage-off", EventArg::none, "USB storage mode ends (its driver unloads)", false,
     [](Console& console, const Action&) { switch_storage(console, false); }, nullptr, nullptr, {}},
};

}  // namespace

std::span<const EventKind> usb_storage_events() { return kEvents; }

bool UsbStorage::set(bool on) {
  if (on == this->on()) return false;
  if (on) {
    console_.register_module(kStorageDriver);
  } else {
    console_.unregister_module(kStorageDriver);
  }
  if (on_change) on_change(kStorageDriver, on);
  return true;
}

bool UsbStorage::on() const { return console_.modules().find(kStorageDriver) != nullptr; }

}  // namespace sim
