// sceUtility: loading and unloading the system's optional modules.
//
// These calls block the caller for tens of milliseconds on the console while
// the module is read and started; other threads run meanwhile.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int32_t kUsbModuleAccessoryBase = 2;  // PSP_USB_MODULE_ACC
inline constexpr int32_t kUsbModuleCamera = 4;         // needs the accessory base first
inline constexpr int32_t kAvModuleCodec = 0;

int32_t sceUtilityLoadUsbModule(int32_t module);
int32_t sceUtilityUnloadUsbModule(int32_t module);
int32_t sceUtilityLoadAvModule(int32_t module);
int32_t sceUtilityUnloadAvModule(int32_t module);

}  // extern "C"
