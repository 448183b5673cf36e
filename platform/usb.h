// sceUsb: the USB drivers and the connection state.
//
// Driver starts and stops block the caller for a few milliseconds on the
// console. Results are 0 on success, a negative error otherwise.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr uint32_t kUsbCamProductId = 0x282;

// State word bits of sceUsbGetState.
inline constexpr int32_t kUsbStateActivated = 0x200;
inline constexpr int32_t kUsbStateDeactivated = 0x100;
inline constexpr int32_t kUsbStateCableConnected = 0x020;
inline constexpr int32_t kUsbStateDisconnected = 0x010;
inline constexpr int32_t kUsbStateConnectionEstablished = 0x002;
inline constexpr int32_t kUsbStateStopped = 0x001;

// Starts or stops a USB driver by name; args_size and args may be 0 and null.
int32_t sceUsbStart(const char* driver_name, int32_t args_size, void* args);
int32_t sceUsbStop(const char* driver_name, int32_t args_size, void* args);

// Activates or deactivates USB for a product id.
int32_t sceUsbActivate(uint32_t product_id);
int32_t sceUsbDeactivate(uint32_t product_id);

// Returns the state word (bits above); an error before any driver started.
// Does not block.
int32_t sceUsbGetState(void);

}  // extern "C"
