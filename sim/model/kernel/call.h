// What every platform function of the simulated console does around its work:
// find the console, trace the call, make the caller wait out the call's
// latency, and, as the call returns, let a more urgent thread that it readied
// run first. A device's platform function looks like this:
//
//   int32_t sceUsbCamStartVideo(void) {
//     static const sim::CallSite site("sceUsbCamStartVideo");
//     sim::Call call(site);
//     return call.done(call.console().device<Camera>().start_video());
//   }
//
// Latency is spent before the work, so the work takes effect at the end of it.
// A call made outside a simulated thread (test code, an event) has no latency
// and never switches threads. Frames of a Call may be abandoned when their
// thread is terminated, so Call owns nothing that needs destroying.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "sim/model/kernel/console.h"
#include "sim/model/kernel/scheduler.h"
#include "sim/model/kernel/trace.h"

namespace sim {

// A platform function's name, interned once per process so that a call's
// latency is found by index.
class CallSite {
 public:
  explicit CallSite(const char* name);
  const char* name() const { return name_; }
  uint32_t id() const { return id_; }

 private:
  const char* name_;
  uint32_t id_;
};

// The index of a call name, the same for every console of the process.
uint32_t intern_call(std::string_view name);

// An argument shown in hexadecimal in the trace.
struct Hex {
  uint32_t value;
};

namespace detail {

void append_arg(std::string& out, const char* text);
void append_arg(std::string& out, Hex value);
void append_arg(std::string& out, std::nullptr_t);
void append_arg(std::string& out, const void* address);
void append_arg(std::string& out, long long value);
void append_arg(std::string& out, unsigned long long value);

template <class T>
void append_one(std::string& out, const T& value) {
  if (!out.empty()) {
    out += ", ";
  }
  if constexpr (std::same_as<T, bool>) {
    append_arg(out, static_cast<long long>(value));
  } else if constexpr (std::signed_integral<T>) {
    append_arg(out, static_cast<long long>(value));
  } else if constexpr (std::unsigned_integral<T>) {
    append_arg(out, static_cast<unsigned long long>(value));
  } else if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, const char*> &&
                       !std::is_same_v<T, char*>) {
    append_arg(out, static_cast<const void*>(value));
  } else {
    append_arg(out, value);
  }
}

}  // namespace detail

template <class... Args>
std::string format_args(const Args&... args) {
  std::string out;
  (detail::append_one(out, args), ...);
  return out;
}

class Call {
 public:
  template <class... Args>
  explicit Call(const CallSite& site, const Args&... args)
      : console_(Console::checked_current(site.name())), site_(site) {
    Scheduler& scheduler = console_.scheduler();
    scheduler.catch_up();
    scheduler.note_call();
    if (console_.call_watcher() != nullptr && scheduler.current() != nullptr) {
      console_.call_watcher()->on_call(site, scheduler.current_id());
    }
    if (console_.trace().enabled()) {
      record_ = console_.trace().begin(scheduler.now_us(), scheduler.current_id(), site.name(),
                                       format_args(args...));
    }
    const uint64_t latency_us = console_.latency(site.id());
    if (latency_us > 0 && scheduler.current() != nullptr) {
      scheduler.sleep_current_for(latency_us, true);
    }
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  Console& console() const { return console_; }

  // Records the result, lets a more urgent ready thread run, returns result.
  int32_t done(int32_t result) {
    finish(result);
    return result;
  }
  void done() { finish(0); }
  // For calls that return an address: shown is what the trace records.
  template <class T>
  T* done(T* result, int64_t shown) {
    finish(shown);
    return result;
  }

 private:
  void finish(int64_t shown) {
    if (record_ != Trace::kNoRecord) {
      console_.trace().end(record_, console_.scheduler().now_us(), shown);
    }
    Scheduler& scheduler = console_.scheduler();
    scheduler.yield_to_more_urgent();
    if (console_.call_watcher() != nullptr && scheduler.current() != nullptr) {
      console_.call_watcher()->on_return(site_, scheduler.current_id(), shown);
    }
  }

  Console& console_;
  const CallSite& site_;
  std::size_t record_ = Trace::kNoRecord;
};

}  // namespace sim
