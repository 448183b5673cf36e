/*
 * Builds one register-level adapter per platform call from the C function's own signature. Adapter
 * converts the argument words into typed values through Argument and calls the function only if no
 * argument faulted. It then converts the return value into v0 and lets out-pointer arguments write
 * their results back. Adapters are listed by function name in kServed, and call_adapter finds one
 * for a list index by that name. The allocation call, whose fifth argument changes meaning, has an
 * adapter written by hand.
 */
#include "sim/model/cpu/platform_calls.h"

#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "platform/display.h"
#include "platform/imports.h"
#include "platform/jpeg.h"
#include "platform/loadcore.h"
#include "platform/sysmem.h"
#include "platform/systemctrl.h"
#include "platform/threadman.h"
#include "platform/usb.h"
#include "platform/usbcam.h"
#include "platform/utility.h"
#include "platform/utils.h"
#include "sim/model/kernel/code_runner.h"
#include "sim/model/kernel/fatal.h"

namespace sim {

namespace {

// Function pointers are routed through emulated code rather than mapped as console memory.
template <class T>
constexpr bool is_function_pointer_v = std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>;

// One argument as the C function takes it, from its register's word. An
// out-pointer to a pointer (void**) gets a host slot whose value is written
// back as a console address once the call returned.
template <class T>
class Argument {
 public:
  Argument(CallFrame& frame, std::size_t index) : frame_(frame), word_(frame.args[index]), index_(index) {}

  // Integers are cut down from the word and function pointers wrap emulated code. A pointer to a
  // pointer gets a host slot. Any other pointer maps the console address for the pointee's size,
  // or one byte for void.
  T get() {
    if constexpr (std::is_integral_v<T>) {
      return static_cast<T>(word_);
    } else if constexpr (is_function_pointer_v<T>) {
      return word_ == 0 ? nullptr : emulated_function<T>(word_);
    } else if constexpr (std::is_pointer_v<std::remove_pointer_t<T>>) {
      // The caller's variable must map for four bytes, since finish writes a console address into
      // it; the function itself sees &slot_.
      out_ = memory(sizeof(uint32_t));
      return out_ != nullptr ? &slot_ : nullptr;
    } else {
      using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
      if constexpr (std::is_void_v<Pointee>) {
        return reinterpret_cast<T>(memory(1));
      } else {
        return reinterpret_cast<T>(memory(sizeof(Pointee)));
      }
    }
  }

  // After the call, the host pointer the function stored in slot_ is written back as a console
  // address; this is skipped when the argument was null or unmapped.
  void finish() {
    if constexpr (std::is_pointer_v<T> && !is_function_pointer_v<T> &&
                  std::is_pointer_v<std::remove_pointer_t<T>>) {
      if (out_ != nullptr) {
        const uint32_t address = frame_.space.console_address(slot_);
        std::memcpy(out_, &address, sizeof address);
      }
    }
  }

 private:
  uint8_t* memory(uint32_t bytes) {
    // Null stays null without a fault. Only the first fault is kept, so the message names the
    // lowest one-based argument that failed.
    if (word_ == 0) return nullptr;
    uint8_t* host = frame_.space.host(word_, bytes);
    if (host == nullptr && frame_.fault.empty()) {
      char text[96];
      std::snprintf(text, sizeof text, "argument %zu, 0x%08X, is no console memory", index_ + 1,
                    static_cast<unsigned>(word_));
      frame_.fault = text;
    }
    return host;
  }

  CallFrame& frame_;
  uint32_t word_;
  std::size_t index_;
  uint8_t* out_ = nullptr;
  void* slot_ = nullptr;
};

template <class R>
uint32_t result_word(CallFrame& frame, R result) {
  if constexpr (std::is_integral_v<R>) {
    return static_cast<uint32_t>(result);
  } else if constexpr (is_function_pointer_v<R>) {
    if (result == nullptr) return 0;
    // A function pointer that wraps emulated code maps back to its console address.
    if (const auto address = emulated_address(result)) return *address;
    fatal("emulated code was handed a host function: a module built for the host and tizo.prx in one console");
  } else {
    return frame.space.console_address(result);
  }
}

template <auto Function>
struct Adapter;

template <class R, class... A, R (*Function)(A...)>
struct Adapter<Function> {
  static void serve(CallFrame& frame) {
    serve_with(frame, std::index_sequence_for<A...>{});
  }

  template <std::size_t... I>
  static void serve_with(CallFrame& frame, std::index_sequence<I...>) {
    // Braced initialisation runs the get calls left to right, and the Argument objects outlive the
    // call because finish reads their slots.
    std::tuple<Argument<A>...> arguments{Argument<A>(frame, I)...};
    std::tuple<A...> values{std::get<I>(arguments).get()...};
    // On a fault the function is not called, result stays 0 and the caller reports frame.fault.
    if (!frame.fault.empty()) return;
    if constexpr (std::is_void_v<R>) {
      std::apply(Function, values);
      // v0 is still set, to 0, for a void function.
      frame.result = 0;
    } else {
      frame.result = result_word(frame, std::apply(Function, values));
    }
    (std::get<I>(arguments).finish(), ...);
  }
};

// The fifth argument of the allocation is an address for one type and an
// alignment for others: it goes to the model as the value it is.
void serve_alloc_partition_memory(CallFrame& frame) {
  const uint32_t* a = frame.args;
  const char* name = nullptr;
  // The name may be null; a non-null name must map, or the call is refused with a fault.
  if (a[1] != 0 && (name = reinterpret_cast<const char*>(frame.space.host(a[1]))) == nullptr) {
    frame.fault = "argument 2 is no console memory";
    return;
  }
  // The fifth word is passed on as a pointer value without being mapped, whichever meaning it has.
  frame.result = static_cast<uint32_t>(sceKernelAllocPartitionMemory(
      static_cast<int32_t>(a[0]), name, static_cast<int32_t>(a[2]), a[3],
      reinterpret_cast<void*>(static_cast<uintptr_t>(a[4]))));
}

struct Served {
  std::string_view function;
  CallAdapter adapter;
};

// The stringised name is the key that call_adapter matches against the list's function names.
#define TIZO_CALL(function) Served{#function, &Adapter<&function>::serve}
const Served kServed[] = {
    TIZO_CALL(sceKernelCreateThread),
    TIZO_CALL(sceKernelStartThread),
    TIZO_CALL(sceKernelExitDeleteThread),
    TIZO_CALL(sceKernelTerminateDeleteThread),
    TIZO_CALL(sceKernelDelayThread),
    TIZO_CALL(sceKernelCreateSema),
    TIZO_CALL(sceKernelDeleteSema),
    TIZO_CALL(sceKernelSignalSema),
    TIZO_CALL(sceKernelWaitSema),
    Served{"sceKernelAllocPartitionMemory", &serve_alloc_partition_memory},
    TIZO_CALL(sceKernelFreePartitionMemory),
    TIZO_CALL(sceKernelGetBlockHeadAddr),
    TIZO_CALL(sceKernelFindModuleByName),
    TIZO_CALL(sceKernelDcacheWritebackAll),
    TIZO_CALL(sctrlHENSetStartModuleHandler),
    TIZO_CALL(sceDisplayWaitVblankStart),
    TIZO_CALL(sceDisplayGetFrameBuf),
    TIZO_CALL(sceUsbStart),
    TIZO_CALL(sceUsbStop),
    TIZO_CALL(sceUsbActivate),
    TIZO_CALL(sceUsbDeactivate),
    TIZO_CALL(sceUsbGetState),
    TIZO_CALL(sceUtilityLoadUsbModule),
    TIZO_CALL(sceUtilityUnloadUsbModule),
    TIZO_CALL(sceUtilityLoadAvModule),
    TIZO_CALL(sceUtilityUnloadAvModule),
    TIZO_CALL(sceUsbCamSetupVideo),
    TIZO_CALL(sceUsbCamStartVideo),
    TIZO_CALL(sceUsbCamStopVideo),
    TIZO_CALL(sceUsbCamReadVideoFrameBlocking),
    TIZO_CALL(sceUsbCamGetLensDirection),
    TIZO_CALL(sceUsbCamAutoImageReverseSW),
    TIZO_CALL(sceJpegInitMJpeg),
    TIZO_CALL(sceJpegFinishMJpeg),
    TIZO_CALL(sceJpegCreateMJpeg),
    TIZO_CALL(sceJpegDeleteMJpeg),
    TIZO_CALL(sceJpegDecodeMJpeg),
};
#undef TIZO_CALL

}  // namespace

// Linear lookup by name. A list entry with no matching row is fatal as soon as an adapter is asked
// for it.
CallAdapter call_adapter(std::size_t call) {
  const std::string_view function = platform_imports::kImports[call].function;
  for (const Served& served : kServed) {
    if (served.function == function) return served.adapter;
  }
  fatal("the simulated console serves no %.*s", static_cast<int>(function.size()), function.data());
}

}  // namespace sim
