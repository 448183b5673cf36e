#include "sim/harness/routine_costs.h"

#include <array>
#include <cstring>
#include <filesystem>

#include "analysis/pixel_stages.h"
#include "analysis/region.h"
#include "analysis/skin_pass.h"
#include "analysis/skin_table.h"
#include "hostio/jpeg_frame.h"
#include "platform/display.h"
#include "platform/threadman.h"
#include "sim/harness/plugin_memory.h"
#include "sim/model/cpu/processor.h"
#include "sim/model/devices/display.h"
#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/console.h"
#include "sim/model/kernel/fatal.h"
#include "sim/model/kernel/memory.h"
#include "tracker/skin_tracker.h"

namespace sim {

namespace {

constexpr int32_t kBufferWidth = 512;  // the overlay's frame buffer, as most games set it
constexpr uint32_t kThreshold = 24;    // the tracker's rows and columns, by default
constexpr uint32_t kBlockSize = 4;
constexpr uint32_t kBlockThreshold = 8;
constexpr const char* kOverlayRoutines[] = {"copy_565", "copy_5551", "copy_4444", "copy_8888"};

// The order of the header's list, one home for each routine's slot.
enum Slot { classify, bound, preview, smooth, block, find, fill, overlay_565 };
constexpr const char* kSlotRoutines[] = {"classify_and_project", "bound_region", "make_preview565", "smooth_3x3",
                                         "block_filter", "find_region", "build_skin_table"};

struct Buffer {
  uint32_t address = 0;
  uint8_t* bytes = nullptr;
};

class Bench {
 public:
  Bench(const std::string& prx_path, const FrameSource& clip)
      : clip_(clip),
        cpu_(console_.device<Processor>()),
        module_(cpu_.load_module(prx_path)),
        tracker_layout_(console_record_layout(std::filesystem::path(prx_path).replace_extension(".elf").string(),
                                              "SkinTracker")) {
    console_.make_current();
    costs_.resize(overlay_565 + 4);
    for (int slot = classify; slot < overlay_565; ++slot) costs_[slot].routine = kSlotRoutines[slot];
    for (int format = 0; format < 4; ++format) costs_[overlay_565 + format].routine = kOverlayRoutines[format];
  }

  std::vector<MeasuredCost> measure() {
    // Everything runs on one simulated thread, whose instructions alone are
    // counted: the overlay's pass waits for vertical blanks, and the module's
    // own threads, started by module_start meanwhile, sleep for seconds.
    Bench* self = this;
    const int32_t thread = sceKernelCreateThread("cost_bench", &Bench::entry, 8, 0x4000, 0, nullptr);
    if (thread < 0) fatal("cannot create the measuring thread: 0x%08X", static_cast<unsigned>(thread));
    sceKernelStartThread(thread, sizeof self, &self);
    while (!finished_) console_.run_for(100'000);
    for (MeasuredCost& cost : costs_) {
      cost.instructions = cost.calls > 0 ? (totals_[&cost - costs_.data()] + cost.calls / 2) / cost.calls : 0;
    }
    return costs_;
  }

 private:
  static int32_t entry(uint32_t /*args*/, void* argp) {
    Bench* self = nullptr;
    std::memcpy(&self, argp, sizeof self);
    self->run_all();
    self->finished_ = true;
    return 0;
  }

  Buffer allocate(uint32_t bytes) {
    const int32_t block = console_.memory().allocate(kPartitionUserMemory, "cost_bench", Memory::kLowest, bytes, 0);
    if (block <= 0) fatal("no room for %u bytes to measure the routines in", bytes);
    auto* host = static_cast<uint8_t*>(console_.memory().head_address(block));
    std::memset(host, 0, bytes);
    return {console_.address_space().console_address(host), host};
  }

  uint32_t function(const char* name) {
    void* code = module_.symbol(name);
    if (code == nullptr) fatal("%s has no function %s to measure", module_.path.c_str(), name);
    return console_.address_space().console_address(code);
  }

  // Runs a function of the module on this thread; its instructions go to
  // slot, and are returned.
  uint64_t call(int slot, const char* name, std::initializer_list<uint32_t> args) {
    const int32_t thread = console_.scheduler().current_id();
    const uint64_t before = cpu_.instructions_of(thread);
    cpu_.run(function(name), std::span<const uint32_t>(args.begin(), args.size()));
    const uint64_t instructions = cpu_.instructions_of(thread) - before;
    totals_[static_cast<size_t>(slot)] += instructions;
    ++costs_[static_cast<size_t>(slot)].calls;
    return instructions;
  }

  uint32_t field(Buffer record, const char* name) const {
    uint32_t value;
    std::memcpy(&value, record.bytes + tracker_layout_.at(name), sizeof value);
    return value;
  }

  uint8_t* host(uint32_t address, uint32_t bytes) {
    uint8_t* bytes_at = console_.address_space().host(address, bytes);
    if (bytes_at == nullptr) fatal("the tracker's buffer at 0x%08X is not in the console's memory", address);
    return bytes_at;
  }

  void run_all() {
    // As the manager does: a tracker bound to its work buffer with the
    // decoder writing straight into the image and the preview on.
    const Buffer tracker = allocate(tracker_layout_.bytes);
    const Buffer work = allocate(kWorkBufferSizeSeparate);
    const Buffer table = allocate(sizeof(SkinTable));
    const Buffer smoothed = allocate(kFramePixels * 4);
    const Buffer box = allocate(sizeof(RegionBox));
    cpu_.run(function("SkinTracker::SkinTracker"), std::array<uint32_t, 1>{tracker.address});
    cpu_.run(function("SkinTracker::bind_buffers"), std::array<uint32_t, 4>{tracker.address, work.address, 1, 1});
    const uint32_t image = field(tracker, "image");
    const uint32_t mask = field(tracker, "mask");
    const uint32_t cols = field(tracker, "col_hist");
    const uint32_t rows = field(tracker, "row_hist");
    const uint32_t preview_565 = field(tracker, "preview565");
    // As after the capture's first frame, which the overlay waits for.
    tracker.bytes[tracker_layout_.at("frame_ready")] = 1;
    call(fill, "build_skin_table", {table.address});
    check_table(table);

    tizo::io::JpegFrameDecoder decoder;
    const uint32_t bound_args_cols = kFrameCols - 1;
    const uint32_t bound_args_rows = kFrameRows - 1;
    for (size_t f = 0; f < clip_.size(); ++f) {
      auto* pixels = static_cast<uint32_t*>(static_cast<void*>(host(image, 160 * 128 * 4)));
      const tizo::io::JpegDecodeResult decoded = decoder.decode(clip_.frame(f), pixels, kFrameCols, kFrameCols, 128);
      if (!decoded.ok()) fatal("frame %zu of %s does not decode: %s", f, clip_.name().c_str(), decoded.detail.c_str());
      // A box comes back through a hidden first argument, as the console's
      // calling convention returns a record of four words.
      call(classify, "classify_and_project", {image, mask, cols, rows, table.address});
      call(bound, "bound_region", {box.address, cols, rows, bound_args_cols, bound_args_rows, kThreshold, kThreshold});
      check_frame(f, pixels, host(mask, kFramePixels), box);
      call(preview, "make_preview565", {image, preview_565});
      for (int format = 0; format < 4; ++format) overlay_pass(tracker, format);
      call(smooth, "smooth_3x3", {image, smoothed.address, kFrameCols, kFrameRows});
      call(block, "block_filter", {mask, kBlockSize, kBlockThreshold});
      call(find, "find_region", {box.address, mask, cols, rows, bound_args_cols, bound_args_rows, kThreshold, kThreshold});
    }
  }

  // One overlay pass in a display format, for the tracker the manager has
  // published (the module's own g_tracker says so). The tracker's box stays
  // empty, so the pass draws no cross: it is the copy alone, which the host
  // build charges by the call; the cross is plain code there.
  void overlay_pass(Buffer tracker, int32_t format) {
    auto* published = static_cast<uint8_t*>(module_.symbol("g_tracker"));
    if (published == nullptr) fatal("%s has no g_tracker", module_.path.c_str());
    std::memcpy(published, &tracker.address, sizeof tracker.address);
    console_.device<Display>().set_mode(format, kBufferWidth);
    const uint64_t instructions = call(overlay_565 + format, "draw_overlay", {tracker.address});
    // A pass that found its tracker withdrawn or no buffer returns within a
    // few dozen instructions; a drawn one copies 19,200 pixels.
    if (instructions < kFramePixels) fatal("the overlay pass in format %d drew nothing", format);
  }

  // The host build's skin table, filled once.
  static const SkinTable& host_table() {
    static const SkinTable* const table = [] {
      static SkinTable filled;
      build_skin_table(filled);
      return &filled;
    }();
    return *table;
  }

  void check_table(Buffer table) {
    if (std::memcmp(table.bytes, &host_table(), sizeof(SkinTable)) != 0) {
      fatal("tizo.prx fills another skin table than the host build");
    }
  }

  // The box and mask of frame f are the host build's.
  void check_frame(size_t f, const uint32_t* pixels, const uint8_t* mask, Buffer box) {
    std::vector<uint8_t> host_mask(kFramePixels), host_cols(kFrameCols), host_rows(kFrameRows);
    classify_and_project(pixels, host_mask.data(), host_cols.data(), host_rows.data(), &host_table());
    const RegionBox host_box = bound_region(host_cols.data(), host_rows.data(), kFrameCols - 1, kFrameRows - 1,
                                            kThreshold, kThreshold);
    if (std::memcmp(mask, host_mask.data(), kFramePixels) != 0 || std::memcmp(box.bytes, &host_box, sizeof host_box) != 0) {
      fatal("tizo.prx analyses frame %zu of %s otherwise than the host build", f, clip_.name().c_str());
    }
  }

  const FrameSource& clip_;
  Console console_;
  Processor& cpu_;
  LoadedModule& module_;
  RecordLayout tracker_layout_;
  std::vector<MeasuredCost> costs_;
  std::array<uint64_t, overlay_565 + 4> totals_{};
  bool finished_ = false;
};

}  // namespace

std::vector<MeasuredCost> measure_routine_costs(const std::string& prx_path, const FrameSource& clip) {
  Bench bench(prx_path, clip);
  return bench.measure();
}

uint64_t capture_step_instructions(const std::vector<MeasuredCost>& costs) {
  uint64_t instructions = 0;
  for (const MeasuredCost& cost : costs) {
    for (int slot = classify; slot <= preview; ++slot) {
      if (cost.routine == kSlotRoutines[slot]) instructions += cost.instructions;
    }
  }
  return instructions;
}

}  // namespace sim
