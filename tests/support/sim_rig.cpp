/*
 * Builds a simulated console with the console's call latencies and a camera filming a frame
 * source, then runs test code on simulated threads and reads back the trace. spawn parks each body
 * in bodies_ so that a pointer to it stays valid while its thread runs, and run_body calls the
 * body through that pointer. run_on_thread builds on spawn: it steps the console until the body
 * reports that it has returned or the time limit passes.
 */
#include "tests/support/sim_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/threadman.h"
#include "sim/model/devices/latencies.h"
#include "sim/model/devices/synthetic_frames.h"

namespace test_support {

namespace {

int32_t run_body(uint32_t /*args*/, void* argp) {
  // The argument block holds the bytes of spawn's local `body` pointer, so argp is read as a
  // pointer to that pointer.
  auto* body = *static_cast<std::function<void()>**>(argp);
  (*body)();
  sceKernelExitDeleteThread(0);
  return 0;
}

}  // namespace

// With no source given, the synthetic one is used. source_ is declared before console_, so the
// source is destroyed after the console whose camera points at it.
SimRig::SimRig(std::unique_ptr<sim::FrameSource> source, const sim::Config& config)
    : source_(source != nullptr ? std::move(source) : sim::make_synthetic_source()),
      console_(std::make_unique<sim::Console>(config)) {
  console_->make_current();
  sim::use_console_latencies(*console_);
  camera().set_source(source_.get());
}

int32_t SimRig::spawn(const char* name, int32_t priority, std::function<void()> fn) {
  // Each body sits behind its own unique_ptr, so growing bodies_ never moves a body that a running
  // thread still calls.
  bodies_.push_back(std::make_unique<std::function<void()>>(std::move(fn)));
  std::function<void()>* body = bodies_.back().get();
  const int32_t id = sceKernelCreateThread(name, &run_body, priority, 0x4000, 0, nullptr);
  EXPECT_GE(id, 0);
  // Passes the address and size of the local pointer as the thread's argument block, which
  // run_body unpacks.
  sceKernelStartThread(id, sizeof(body), &body);
  return id;
}

void SimRig::run_on_thread(int32_t priority, std::function<void()> fn, uint64_t limit_us) {
  bool finished = false;
  spawn("test_thread", priority, [&finished, fn = std::move(fn)] {
    fn();
    finished = true;
  });
  const uint64_t end = now_us() + limit_us;
  // The console runs in 1000 us steps, so the last step can run past `end` by up to one step.
  while (!finished && now_us() < end) {
    console_->run_for(1000);
  }
  ASSERT_TRUE(finished) << "the test thread did not finish within " << limit_us << " us";
}

std::vector<const sim::TraceRecord*> SimRig::calls(const char* name) const {
  return console_->trace().calls(name);
}

std::vector<std::string> SimRig::call_names_since(uint64_t from_us, const std::vector<std::string>& skip) const {
  std::vector<std::string> names;
  for (const sim::TraceRecord& record : console_->trace().records()) {
    // Calls that began exactly at from_us are kept.
    if (record.time_us < from_us) {
      continue;
    }
    if (std::find(skip.begin(), skip.end(), record.call) != skip.end()) {
      continue;
    }
    names.emplace_back(record.call);
  }
  return names;
}

std::string data_dir() {
  const std::filesystem::path dir = std::filesystem::path(TIZO_SOURCE_DIR) / "data";
  // The clip itself is checked for, not just the folder, so a folder without the fetched sample
  // data also gives "".
  if (!std::filesystem::exists(dir / "camera-clip.mjpeg")) {
    return "";
  }
  return dir.string();
}

}  // namespace test_support
