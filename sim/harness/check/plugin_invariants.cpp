#include "sim/harness/check/plugin_invariants.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/display.h"
#include "platform/utility.h"
#include "plugin/commands.h"
#include "plugin/heap.h"
#include "plugin/manager.h"
#include "plugin/monitor.h"
#include "sim/harness/plugin_calls.h"
#include "sim/model/devices/camera.h"
#include "sim/model/devices/display.h"
#include "sim/model/devices/mjpeg_decoder.h"
#include "sim/model/devices/utility_modules.h"
#include "tracker/skin_tracker.h"

namespace sim {

namespace {

// The work buffer as the heap holds it: its payload and its chunk header.
constexpr uint32_t kWorkBufferChunkBytes = kWorkBufferBytes + Heap::kChunkHeaderBytes;
constexpr uint64_t kSecondUs = 1000000;
constexpr uint64_t kMarginUs = 20000;

std::string box_text(const RegionBox& b) {
  return "{" + std::to_string(b.left) + ", " + std::to_string(b.right) + ", " + std::to_string(b.top) + ", " +
         std::to_string(b.bottom) + "}";
}

bool same_box(const RegionBox& a, const RegionBox& b) {
  return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

}  // namespace

PluginInvariants::PluginInvariants(PluginHost& host)
    : console_(host.console()),
      host_(host),
      vsh_(host.mode() == Mode::vsh),
      decoded_(kFrameCols * kDecoderRows),
      analysis_(std::make_unique<tizo::io::FrameAnalysis>()) {
  on_display_painted();
}

void PluginInvariants::fail(const char* name, std::string detail) {
  if (!failure_) {
    failure_ = InvariantFailure{name, console_.now_us(), std::move(detail)};
  }
}

TrackerView PluginInvariants::published() const {
  return host_.tracker();
}

void PluginInvariants::arm(Deadline& d, uint64_t allowed_us) {
  d.allowed_us = allowed_us;
  d.from_us = console_.now_us();
  d.taken_from_us = taken_us(d.priority);
  d.at_us = d.from_us + allowed_us;
}

uint64_t PluginInvariants::taken_us(int32_t priority) const {
  uint64_t cycles = 0;
  for (const CpuUse& use : console_.scheduler().cpu_use()) {
    if (use.priority < priority || (use.priority == priority && !is_plugin_thread(use.name))) cycles += use.cycles;
  }
  return cycles / kCyclesPerUs;
}

int32_t PluginInvariants::thread_priority(const char* name, int32_t otherwise) const {
  const Scheduler& scheduler = console_.scheduler();
  const int32_t id = scheduler.find_thread(name);
  const Thread* thread = id >= 0 ? scheduler.thread(id) : nullptr;
  return thread != nullptr ? thread->priority : otherwise;
}

bool PluginInvariants::manager_alive() const { return threads_named(kManagerThreadName) > 0; }

bool PluginInvariants::hook_installed() const {
  return *host_.global<uint8_t>("g_hook_installed") == 1;
}

size_t PluginInvariants::threads_named(const char* name) const {
  size_t n = 0;
  const Scheduler& scheduler = console_.scheduler();
  for (int32_t id : scheduler.thread_ids()) {
    n += scheduler.thread_name(id) == name ? 1 : 0;
  }
  return n;
}

bool PluginInvariants::plugin_threads_gone() const {
  return threads_named(kManagerThreadName) == 0 && threads_named(kMonitorThreadName) == 0 &&
         threads_named(kCaptureThreadName) == 0;
}

bool PluginInvariants::camera_modules_loaded() const {
  const UtilityModules& m = console_.device<UtilityModules>();
  return m.usb_loaded(kUsbModuleCamera) && m.usb_loaded(kUsbModuleAccessoryBase) && m.av_loaded(kAvModuleCodec);
}

bool PluginInvariants::camera_modules_unloaded() const {
  const UtilityModules& m = console_.device<UtilityModules>();
  return !m.usb_loaded(kUsbModuleCamera) && !m.usb_loaded(kUsbModuleAccessoryBase) &&
         !m.av_loaded(kAvModuleCodec);
}

uint32_t PluginInvariants::heap_in_use() const { return host_.heap_bytes_in_use(); }

namespace {

uint64_t sum_latency(const Console& console, std::span<const char* const> calls) {
  const uint64_t jitter = console.scheduler().settings().jitter_max_us;
  uint64_t sum = 0;
  for (const char* call : calls) {
    sum += console.latency(call) + jitter;
  }
  return sum;
}

}  // namespace

uint64_t PluginInvariants::start_bound_us() const {
  return sum_latency(console_, plugin_calls::kStart);
}

uint64_t PluginInvariants::teardown_bound_us() const {
  // The post that asks for it, and the manager's semaphore deleted after a
  // stand-down.
  static constexpr const char* kAround[] = {plugin_calls::kPost, "sceKernelDeleteSema"};
  return sum_latency(console_, plugin_calls::kTeardown) + sum_latency(console_, kAround);
}

uint64_t PluginInvariants::pass_bound_us() const {
  // A pass's calls, a post, and one more sleep; its own 1 us sleep takes as
  // long as the console makes short sleeps.
  static constexpr const char* kMore[] = {plugin_calls::kPost, "sceKernelDelayThread"};
  return Display::kVblankPeriodUs + console_.scheduler().settings().delay.short_takes_us +
         sum_latency(console_, plugin_calls::kPass) + sum_latency(console_, kMore);
}

uint64_t PluginInvariants::storage_bound_us() const {
  return start_bound_us() + teardown_bound_us() + 2 * pass_bound_us() + kMarginUs;
}

void PluginInvariants::on_frame(const TrackerView& tracker) {
  ++frames_checked_;
  last_frame_us_ = console_.now_us();
  // While the manager tears a tracker down it has already withdrawn it, and
  // a slow termination can let one more frame of it complete.
  const uint64_t published_id = published().id;
  if (published_id != 0 && tracker.id != published_id) {
    fail("one_tracker", "a frame came from a tracker that is not the published one");
  }
  const RegionBox& box = tracker.box;
  const auto in = [](int32_t v, int32_t hi) { return v >= 0 && v <= hi; };
  if (!in(box.left, 158) || !in(box.right, 158) || !in(box.top, 118) || !in(box.bottom, 118)) {
    fail("box_range", "box " + box_text(box));
  }

  if (tracker.decode_buf == nullptr || tracker.image == nullptr) {
    fail("frame_analysis", "the tracker's frame lies outside the console's memory");
    return;
  }
  tizo::io::AnalysisSettings settings;
  settings.smooth = tracker.decode_buf != tracker.image;
  settings.block_filter = tracker.block_filter_on == 1;
  settings.block_size = tracker.block_size;
  settings.block_threshold = tracker.block_threshold;
  settings.row_threshold = tracker.row_threshold;
  settings.col_threshold = tracker.col_threshold;
  // The box is the analysis of what the tracker analysed: its decoded frame.
  tizo::io::analyze_frame(tracker.decode_buf, settings, *analysis_);
  if (!same_box(analysis_->box, box)) {
    fail("frame_analysis", "box " + box_text(box) + " but its frame gives " + box_text(analysis_->box));
    return;
  }
  // And that frame is the camera's, whenever the console's decoder took it.
  const Camera& camera = console_.device<Camera>();
  if (console_.device<MjpegDecoder>().last_result() < 0 || camera.last_clip_frame() < 0) {
    return;
  }
  const tizo::io::JpegDecodeResult decoded =
      decoder_.decode(camera.last_delivered(), decoded_.data(), kFrameCols, kFrameCols, kDecoderRows);
  if (!decoded.ok()) {
    fail("frame_analysis", "the console decoded a frame that the host cannot: " + decoded.detail);
    return;
  }
  if (std::memcmp(decoded_.data(), tracker.decode_buf, kFramePixels * 4) != 0) {
    fail("frame_analysis", "the analysed image differs from clip frame " +
                               std::to_string(camera.last_clip_frame()) + " as decoded");
  }
}

void PluginInvariants::on_command(uint8_t command) {
  if (command == CMD_START || command == CMD_START_DETACH) {
    last_start_us_ = console_.now_us();
  }
  if (command == CMD_STOP && heap_in_use() > kWorkBufferChunkBytes) {
    fail("heap_baseline", "after a stop " + std::to_string(heap_in_use()) + " bytes are in use");
  }
  if ((command == CMD_QUIT || command == CMD_QUIT_KEEP) && heap_in_use() != 0) {
    fail("heap_baseline", "after a quit " + std::to_string(heap_in_use()) + " bytes are in use");
  }
}

void PluginInvariants::on_storage(bool on) {
  storage_on_ = on;
  if (!vsh_) {
    return;
  }
  std::erase_if(deadlines_, [](const Deadline& d) {
    return d.kind == Deadline::storage_stops || d.kind == Deadline::storage_resumes;
  });
  Deadline d{on ? Deadline::storage_stops : Deadline::storage_resumes};
  d.priority = thread_priority(kMonitorThreadName, kLoaderPriority);
  arm(d, storage_bound_us());
  deadlines_.push_back(d);
}

void PluginInvariants::on_module_start(const std::string& name, int32_t priority) {
  const bool keep = name == "camera_plugin_module" || name == "skype_main_plugin";
  const bool drop = name == "opening_plugin_module";
  if ((!keep && !drop) || !hook_installed()) {
    return;
  }
  const uint64_t bound = start_bound_us() + teardown_bound_us() + 2 * pass_bound_us() + kMarginUs;
  const int32_t monitor = thread_priority(kMonitorThreadName, kLoaderPriority);
  if (!manager_alive()) {
    // After a game's detach nobody hears it: the plugin runs on.
    if (!vsh_ && threads_named(kMonitorThreadName) > 0) {
      Deadline d{Deadline::game_keeps_running};
      d.priority = monitor;
      arm(d, bound);
      deadlines_.push_back(d);
    }
    return;
  }
  quit_heard_ = true;
  keep_quit_heard_ = keep_quit_heard_ || keep;
  const TrackerView tracker = published();
  Deadline d{Deadline::stand_down};
  // The hook runs on the starting thread, the stand-down on the monitor's
  // and the manager's: the least urgent of them sets the pace.
  d.priority = std::max(monitor, priority);
  arm(d, bound);
  d.keep_modules = keep && tracker && tracker.video_thid >= 0 && camera_modules_loaded();
  d.drop_modules = drop && !keep_quit_heard_;
  deadlines_.push_back(d);
}

void PluginInvariants::on_display_painted() {
  const Display& display = console_.device<Display>();
  const uint8_t* memory = const_cast<Display&>(display).memory();
  background_.assign(memory, memory + display.memory_bytes());
}

void PluginInvariants::on_faults_quiet() {
  Deadline d{Deadline::liveness};
  d.priority = kCapturePriority;
  arm(d, kSecondUs);
  d.since_us = d.from_us;
  std::erase_if(deadlines_, [](const Deadline& x) { return x.kind == Deadline::liveness; });
  deadlines_.push_back(d);
}

void PluginInvariants::check_corner() {
  Display& display = console_.device<Display>();
  if (!display.shown()) {
    return;
  }
  const size_t bytes_per_pixel = display.format() == kPixelFormat8888 ? 4 : 2;
  const size_t row_bytes = static_cast<size_t>(display.width()) * bytes_per_pixel;
  const size_t corner_bytes = kFrameCols * bytes_per_pixel;
  const uint8_t* now = display.memory();
  for (size_t r = 0; r < kFrameRows; ++r) {
    const size_t from = r * row_bytes + corner_bytes;
    if (std::memcmp(now + from, background_.data() + from, row_bytes - corner_bytes) != 0) {
      fail("overlay_corner", "row " + std::to_string(r) + " changed right of the corner");
      return;
    }
  }
  const size_t below = kFrameRows * row_bytes;
  if (std::memcmp(now + below, background_.data() + below, display.memory_bytes() - below) != 0) {
    fail("overlay_corner", "the frame buffer changed below the corner");
  }
}

void PluginInvariants::check_deadline(const Deadline& d) {
  switch (d.kind) {
    case Deadline::storage_stops:
      if (published() || threads_named(kCaptureThreadName) > 0) {
        fail("storage_stops", "storage mode is on but a tracker remains");
      }
      break;
    case Deadline::storage_resumes:
      // A stand-down takes the tracker away for good.
      if (!quit_heard_ && manager_alive() && !published()) {
        fail("storage_resumes", "storage mode is off but no tracker came back");
      }
      break;
    case Deadline::stand_down:
      if (!plugin_threads_gone()) {
        fail("stand_down", "a plugin thread is still running after a stand-down");
      } else if (d.keep_modules && !camera_modules_loaded()) {
        fail("stand_down", "the camera application lost the camera and codec modules");
      } else if (d.drop_modules && !camera_modules_unloaded()) {
        fail("stand_down", "the opening plugin found the camera and codec modules still loaded");
      }
      break;
    case Deadline::game_keeps_running:
      if (threads_named(kMonitorThreadName) == 0) {
        fail("game_keeps_running", "the plugin stopped in a game after its detach");
      }
      break;
    case Deadline::liveness: {
      const TrackerView tracker = published();
      const bool should_flow = tracker && tracker.video_thid >= 0 && !(vsh_ && storage_on_);
      if (should_flow && last_frame_us_ < d.since_us) {
        fail("liveness", "no frame within a second after the faults stopped");
      }
      break;
    }
  }
}

void PluginInvariants::check() {
  if (threads_named(kCaptureThreadName) > 1) {
    fail("one_tracker", "more than one capture thread");
  }
  const uint64_t now = console_.now_us();
  // The overlay draws at most once a blank, and a stray write stays until the
  // display is repainted, so one look a blank sees every pass; comparing the
  // whole buffer at every check was most of a randomized run's time.
  if (now >= next_corner_check_us_) {
    check_corner();
    next_corner_check_us_ = now + Display::kVblankPeriodUs;
  }
  for (auto it = deadlines_.begin(); it != deadlines_.end();) {
    if (it->at_us <= now) {
      const bool storage = it->kind == Deadline::storage_stops || it->kind == Deadline::storage_resumes;
      // Time others took from the thread it waits for does not count.
      const uint64_t due_us = it->from_us + it->allowed_us + (taken_us(it->priority) - it->taken_from_us);
      if (due_us > now) {
        it->at_us = due_us;
        ++it;
        continue;
      }
      if (storage && !hook_installed()) {
        // The monitor has not begun its passes yet: nobody looks at storage
        // mode before then, so the time allowed counts from its first pass.
        arm(*it, storage_bound_us());
        ++it;
        continue;
      }
      if (it->kind == Deadline::liveness && last_start_us_ > it->since_us) {
        // A tracker started since (storage mode went off at the last moment):
        // its frames are due a second of the capture thread's time after its
        // start; the few ms since the start (a check's interval) count whole.
        it->since_us = last_start_us_;
        arm(*it, kSecondUs - std::min(kSecondUs, now - last_start_us_));
        ++it;
        continue;
      }
      check_deadline(*it);
      it = deadlines_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace sim
