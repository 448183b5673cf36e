// The console's error codes that the plugin can meet, by name.
//
// Every platform call returns a signed 32-bit result; a negative value is one of
// these codes (their top bit is set). Target code compares against these names,
// never against bare numbers.
#pragma once

#include <cstdint>

namespace psp_error {

// General
inline constexpr int32_t kInvalidValue = static_cast<int32_t>(0x800001FE);

// SysMemUserForUser
inline constexpr int32_t kError = static_cast<int32_t>(0x80020001);
inline constexpr int32_t kMemblockAllocFailed = static_cast<int32_t>(0x800200D9);
inline constexpr int32_t kUnknownUid = static_cast<int32_t>(0x800200CB);
inline constexpr int32_t kIllegalPartition = static_cast<int32_t>(0x800200D6);
inline constexpr int32_t kIllegalArgument = static_cast<int32_t>(0x800200D2);
inline constexpr int32_t kIllegalAddress = static_cast<int32_t>(0x800200D3);
inline constexpr int32_t kIllegalMemblockType = static_cast<int32_t>(0x800200D8);
inline constexpr int32_t kIllegalAlignmentSize = static_cast<int32_t>(0x800200E4);

// ThreadManForUser
inline constexpr int32_t kNoMemory = static_cast<int32_t>(0x80020190);
inline constexpr int32_t kIllegalAttribute = static_cast<int32_t>(0x80020191);
inline constexpr int32_t kIllegalPriority = static_cast<int32_t>(0x80020193);
inline constexpr int32_t kIllegalStackSize = static_cast<int32_t>(0x80020194);
inline constexpr int32_t kIllegalThid = static_cast<int32_t>(0x80020197);
inline constexpr int32_t kUnknownThid = static_cast<int32_t>(0x80020198);
inline constexpr int32_t kUnknownSemid = static_cast<int32_t>(0x80020199);
inline constexpr int32_t kDormant = static_cast<int32_t>(0x800201A2);
inline constexpr int32_t kNotDormant = static_cast<int32_t>(0x800201A4);
inline constexpr int32_t kWaitTimeout = static_cast<int32_t>(0x800201A8);
inline constexpr int32_t kWaitCancel = static_cast<int32_t>(0x800201A9);
inline constexpr int32_t kThreadTerminated = static_cast<int32_t>(0x800201AC);
inline constexpr int32_t kSemaZero = static_cast<int32_t>(0x800201AD);
inline constexpr int32_t kSemaOverflow = static_cast<int32_t>(0x800201AE);
inline constexpr int32_t kWaitDelete = static_cast<int32_t>(0x800201B5);
inline constexpr int32_t kIllegalCount = static_cast<int32_t>(0x800201BD);

// sceJpeg. The three general codes are what the console's decoder returned
// after finish, for an input size past any buffer, and for no output.
inline constexpr int32_t kJpegFinished = static_cast<int32_t>(0x80000001);
inline constexpr int32_t kJpegInputTooLarge = static_cast<int32_t>(0x80000023);
inline constexpr int32_t kJpegNoOutput = static_cast<int32_t>(0x80000103);
inline constexpr int32_t kJpegUndecodable = static_cast<int32_t>(0x80650004);
inline constexpr int32_t kJpegUnsupportedSampling = static_cast<int32_t>(0x80650016);
inline constexpr int32_t kJpegTooLarge = static_cast<int32_t>(0x80650020);
inline constexpr int32_t kJpegNoSoi = static_cast<int32_t>(0x80650023);
inline constexpr int32_t kJpegInvalidState = static_cast<int32_t>(0x80650039);
inline constexpr int32_t kJpegAlreadyInit = static_cast<int32_t>(0x80650042);

// sceUsb. Codes below this line that the console's documentation does not
// list are the simulated console's own choice; the plugin only tests the sign.
inline constexpr int32_t kUsbDriverNotStarted = static_cast<int32_t>(0x80243007);
inline constexpr int32_t kUsbDriverNotFound = static_cast<int32_t>(0x80243005);
inline constexpr int32_t kUsbAlreadyStarted = static_cast<int32_t>(0x80243002);
inline constexpr int32_t kUsbNotStarted = static_cast<int32_t>(0x80243003);
inline constexpr int32_t kUsbActivateFailed = static_cast<int32_t>(0x80243001);

// sceUsbCam
inline constexpr int32_t kUsbCamInvalidArgument = static_cast<int32_t>(0x80243901);
inline constexpr int32_t kUsbCamNotReady = static_cast<int32_t>(0x80243902);
inline constexpr int32_t kUsbCamReadFailed = static_cast<int32_t>(0x80243903);
inline constexpr int32_t kUsbCamFrameTooLarge = static_cast<int32_t>(0x80243904);

// sceUtility
inline constexpr int32_t kUtilityModuleLoaded = static_cast<int32_t>(0x80110F01);
inline constexpr int32_t kUtilityModuleNotLoaded = static_cast<int32_t>(0x80110F02);
inline constexpr int32_t kUtilityInvalidModule = static_cast<int32_t>(0x80110F03);
inline constexpr int32_t kUtilityDependency = static_cast<int32_t>(0x80110F04);

}  // namespace psp_error
