// Every platform call the plugin makes, by the console library the module
// imports it from: the one list from which the module's import stubs are
// generated, against which a built module's imports are checked, and by which
// a loader binds them.
//
// A call's NID is the first 4 bytes of the SHA-1 of its name, as a
// little-endian word; the firmwares that renamed kernel NIDs later (the
// SysMemForKernel, LoadCoreForKernel and sceDisplay_driver calls below changed
// at 6.60) have their custom firmware translate these ones at load time.
// arg_count is the number of 32-bit argument words, passed in a0-a3 and t0-t3.
//
// Console code never includes this header: it calls the functions the other
// headers here declare, and the generated stubs define them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "platform/module_file.h"

namespace platform_imports {

struct Library {
  std::string_view name;
  // The import entry's attribute: user libraries (reached by system calls)
  // carry kLibrarySyscallExport, and a library whose module the plugin loads
  // itself must be a weak import, or the module would not load before it.
  uint16_t attribute;
};

struct Import {
  std::string_view library;
  std::string_view function;
  uint32_t nid;
  uint8_t arg_count;
};

inline constexpr uint16_t kKernel = module_file::kLibraryAutoExport;
inline constexpr uint16_t kUser = module_file::kLibrarySyscallExport | module_file::kLibraryAutoExport;
inline constexpr uint16_t kLoadedLater = module_file::kLibraryWeakImport;

// In the order the module's import table lists them.
inline constexpr Library kLibraries[] = {
    {"ThreadManForKernel", kKernel},
    {"SysMemForKernel", kKernel},
    {"LoadCoreForKernel", kKernel},
    {"UtilsForKernel", kKernel},
    {"SystemCtrlForKernel", kKernel},
    {"sceDisplay_driver", kKernel},
    {"sceUsb_driver", kKernel},
    {"sceUtility", kUser},
    {"sceUsbCam", kUser | kLoadedLater},
    {"sceJpeg", kUser | kLoadedLater},
};

// Grouped by library, in the libraries' order.
inline constexpr Import kImports[] = {
    {"ThreadManForKernel", "sceKernelCreateThread", 0x446D8DE6, 6},
    {"ThreadManForKernel", "sceKernelStartThread", 0xF475845D, 3},
    {"ThreadManForKernel", "sceKernelExitDeleteThread", 0x809CE29B, 1},
    {"ThreadManForKernel", "sceKernelTerminateDeleteThread", 0x383F7BCC, 1},
    {"ThreadManForKernel", "sceKernelDelayThread", 0xCEADEB47, 1},
    {"ThreadManForKernel", "sceKernelCreateSema", 0xD6DA4BA1, 5},
    {"ThreadManForKernel", "sceKernelDeleteSema", 0x28B6489C, 1},
    {"ThreadManForKernel", "sceKernelSignalSema", 0x3F53E640, 2},
    {"ThreadManForKernel", "sceKernelWaitSema", 0x4E3A1105, 3},
    {"SysMemForKernel", "sceKernelAllocPartitionMemory", 0x237DBD4F, 5},
    {"SysMemForKernel", "sceKernelFreePartitionMemory", 0xB6D61D02, 1},
    {"SysMemForKernel", "sceKernelGetBlockHeadAddr", 0x9D9A5BA1, 1},
    {"LoadCoreForKernel", "sceKernelFindModuleByName", 0xCF8A41B1, 1},
    {"UtilsForKernel", "sceKernelDcacheWritebackAll", 0x79D1C3FA, 0},
    {"SystemCtrlForKernel", "sctrlHENSetStartModuleHandler", 0x1C90BECB, 1},
    {"sceDisplay_driver", "sceDisplayWaitVblankStart", 0x984C27E7, 0},
    {"sceDisplay_driver", "sceDisplayGetFrameBuf", 0xEEDA2E54, 4},
    {"sceUsb_driver", "sceUsbStart", 0xAE5DE6AF, 3},
    {"sceUsb_driver", "sceUsbStop", 0xC2464FA0, 3},
    {"sceUsb_driver", "sceUsbActivate", 0x586DB82C, 1},
    {"sceUsb_driver", "sceUsbDeactivate", 0xC572A9C8, 1},
    {"sceUsb_driver", "sceUsbGetState", 0xC21645A4, 0},
    {"sceUtility", "sceUtilityLoadUsbModule", 0x0D5BC6D2, 1},
    {"sceUtility", "sceUtilityUnloadUsbModule", 0xF64910F0, 1},
    {"sceUtility", "sceUtilityLoadAvModule", 0xC629AF26, 1},
    {"sceUtility", "sceUtilityUnloadAvModule", 0xF7D8D092, 1},
    {"sceUsbCam", "sceUsbCamSetupVideo", 0x17F7B2FB, 3},
    {"sceUsbCam", "sceUsbCamStartVideo", 0x574A8C3F, 0},
    {"sceUsbCam", "sceUsbCamStopVideo", 0x6CF32CB9, 0},
    {"sceUsbCam", "sceUsbCamReadVideoFrameBlocking", 0x7DAC0C71, 2},
    {"sceUsbCam", "sceUsbCamGetLensDirection", 0x4C34F553, 0},
    {"sceUsbCam", "sceUsbCamAutoImageReverseSW", 0xF93C4669, 1},
    {"sceJpeg", "sceJpegInitMJpeg", 0xAC9E70E6, 0},
    {"sceJpeg", "sceJpegFinishMJpeg", 0x7D2F3D7F, 0},
    {"sceJpeg", "sceJpegCreateMJpeg", 0x9D47469C, 2},
    {"sceJpeg", "sceJpegDeleteMJpeg", 0x48B602B7, 0},
    {"sceJpeg", "sceJpegDecodeMJpeg", 0x04B93CEF, 4},
};

// The list's own shape, checked where it is written: every import's library is
// listed, and imports come grouped in the libraries' order, so that each
// library's NIDs and stubs form one run.
consteval bool grouped_by_library() {
  std::size_t library = 0;
  for (const Import& import : kImports) {
    while (library < std::size(kLibraries) && kLibraries[library].name != import.library) {
      ++library;
    }
    if (library == std::size(kLibraries)) {
      return false;
    }
  }
  return true;
}
static_assert(grouped_by_library(), "imports must come grouped by library, in the libraries' order");

}  // namespace platform_imports
