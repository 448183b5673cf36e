/*
 * Writes a run's output folder as one of the run's observers. Each callback appends one JSON line
 * to trace.jsonl, and frames, commands, events and modules also go to the timeline recorder. Each
 * snapshot is saved at once as a full-size PNG, while half-size copies are thinned into a bounded
 * set for the contact sheet. on_end writes the summary line and flushes the trace, then makes the
 * contact sheet, closes the timeline at the run's end time and writes its JSON and plot. open()
 * must succeed first, since every line goes to the stream it opens; a failed write does not stop
 * later outputs, and written_ keeps only the first one.
 */
#include "sim/harness/run/outputs.h"

#include "plugin/commands.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "sim/model/devices/display.h"
#include "hostio/png_file.h"
#include "sim/harness/run/drawing.h"

namespace sim::run {

namespace {

// Quotes and escapes the text as a compact JSON string; the replace handler puts a replacement
// character in place of invalid UTF-8 instead of throwing, so odd bytes in a name still give a
// trace line.
std::string json_text(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Left, right, top, bottom, the order of the trace's "box" arrays.
std::string box_json(const RegionBox& box) {
  return "[" + std::to_string(box.left) + ", " + std::to_string(box.right) + ", " + std::to_string(box.top) + ", " +
         std::to_string(box.bottom) + "]";
}

std::string pair_json(const int32_t pair[2]) {
  return "[" + std::to_string(pair[0]) + ", " + std::to_string(pair[1]) + "]";
}

// Opens the line's object without closing it: callers append ", key: value" pieces, and line()
// adds the closing brace.
std::string head(uint64_t t_us, const char* type) {
  return "{\"t_us\": " + std::to_string(t_us) + ", \"type\": \"" + type + "\"";
}

}  // namespace



// Whole milliseconds, zero-padded to at least six digits so the names sort by time; e.g. 3,004,999
// us gives "screen-003004.png", and times of 1000 s or more simply get more digits.
std::string snapshot_name(uint64_t t_us) {
  std::string ms = std::to_string(t_us / 1000);
  if (ms.size() < 6) ms.insert(0, 6 - ms.size(), '0');
  return "screen-" + ms + ".png";
}

tizo::Result<void> RunOutputs::open() {
  std::error_code ec;
  // The error_code overload reports a failed create instead of throwing; is_directory also rejects
  // a path that already names a file.
  std::filesystem::create_directories(dir_, ec);
  if (ec || !std::filesystem::is_directory(dir_)) {
    return tizo::failure<void>(dir_.string() + ": cannot use it as the output folder" +
                               (ec ? " (" + ec.message() + ")" : ""));
  }
  // Pictures of an earlier run in the same folder would mix into this one's.
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("screen-") && name.ends_with(".png")) std::filesystem::remove(entry.path(), ec);
  }
  // Truncated, so a rerun into the same folder starts the trace afresh.
  trace_.open(dir_ / "trace.jsonl", std::ios::trunc);
  if (!trace_) return tizo::failure<void>((dir_ / "trace.jsonl").string() + ": cannot be written");
  return tizo::success();
}

void RunOutputs::note_error(std::string message) {
  // Only the first failure is kept, so written() reports where trouble began rather than the last
  // of a cascade.
  if (written_.ok()) written_ = tizo::failure<void>(std::move(message));
}

void RunOutputs::line(const std::string& text) {
  // Every caller's text starts with head(), which leaves the object open; this brace completes it.
  trace_ << text << "}\n";
  if (!trace_) note_error((dir_ / "trace.jsonl").string() + ": write failed");
}

void RunOutputs::on_frame(const FrameRecord& frame) {
  timeline_.frame(frame);
  line(head(frame.t_us, "frame") + ", \"clip_frame\": " + std::to_string(frame.clip_frame) +
       ", \"box\": " + box_json(frame.box) + ", \"center\": " + pair_json(frame.center) +
       ", \"offset\": " + pair_json(frame.offset) + ", \"decoded\": " + (frame.decoded ? "true" : "false"));
}

void RunOutputs::on_command(uint64_t t_us, uint8_t command) {
  timeline_.command(t_us, command);
  line(head(t_us, "command") + ", \"name\": \"" + command_name(command) + "\"");
}

void RunOutputs::on_event(uint64_t t_us, const Action& action) {
  timeline_.event(t_us, action);
  line(head(t_us, "event") + ", \"action\": " + json_text(action.text()));
}

void RunOutputs::on_module(uint64_t t_us, const std::string& name, bool loaded) {
  timeline_.module(t_us, name, loaded);
  line(head(t_us, "module") + ", \"name\": " + json_text(name) + ", \"loaded\": " + (loaded ? "true" : "false"));
}

void RunOutputs::on_client(const ClientRecord& record) {
  line(head(record.t_us, "client") + ", \"box\": " + box_json(record.box) + ", \"offset\": " +
       pair_json(record.offset));
}

void RunOutputs::on_repaint(uint64_t t_us) { line(head(t_us, "repaint")); }

void RunOutputs::on_snapshot(uint64_t t_us, const std::vector<uint8_t>& rgb) {
  const std::filesystem::path path = dir_ / snapshot_name(t_us);
  const tizo::Result<void> written =
      tizo::io::write_png(path, rgb, Display::kScreenWidth, Display::kScreenHeight, tizo::io::PngPixels::rgb8,
                          tizo::io::PngEffort::fast);
  // A snapshot that could not be saved is neither counted nor offered to the contact sheet.
  if (!written.ok()) {
    note_error(written.error);
    return;
  }
  last_ = {t_us, half_size(Picture{Display::kScreenWidth, Display::kScreenHeight, rgb})};
  // Snapshot 0 passes this test at any stride, so thumbnails_ has at least one entry whenever
  // snapshots_ is above zero.
  if (snapshots_++ % stride_ == 0) {
    thumbnails_.push_back(last_);
    // Halving keeps the even indices, 0 included: at 40 thumbnails taken at stride 1, snapshots 0,
    // 2, ..., 38 remain, 20 of them, and with the stride now 2 the next one kept is snapshot 40,
    // so the spacing stays even.
    if (thumbnails_.size() >= 2 * kMaxSheetShots) {
      for (size_t i = 1; 2 * i < thumbnails_.size(); ++i) thumbnails_[i] = std::move(thumbnails_[2 * i]);
      thumbnails_.resize((thumbnails_.size() + 1) / 2);
      stride_ *= 2;
    }
  }
}

void RunOutputs::write_contact_sheet() {
  // With no snapshot saved, no sheet file is written; past this, thumbnails_ is not empty and
  // back() is valid.
  if (snapshots_ == 0) return;
  std::vector<LabelledShot> candidates = thumbnails_;
  // The last snapshot is added unless the thinning already kept it.
  if (candidates.back().t_us != last_.t_us) candidates.push_back(last_);
  // Evenly spread over the run, the first and the last always among them.
  const size_t n = std::min(candidates.size(), kMaxSheetShots);
  std::vector<LabelledShot> shots;
  for (size_t i = 0; i < n; ++i) {
    // Index i*(size-1)/(n-1) picks 0 and the last index every time; with 25 candidates and n 20, i
    // 1 gives 24/19 = 1 and i 19 gives 24. n is 1 only when there is a single candidate.
    shots.push_back(candidates[n == 1 ? candidates.size() - 1 : i * (candidates.size() - 1) / (n - 1)]);
  }
  const Picture sheet = make_contact_sheet(shots, kSheetColumns);
  const tizo::Result<void> written =
      tizo::io::write_png(contact_sheet_path(), sheet.rgb, sheet.width, sheet.height, tizo::io::PngPixels::rgb8);
  if (!written.ok()) note_error(written.error);
}

void RunOutputs::write_timeline() {
  const std::filesystem::path json_path = dir_ / "timeline.json";
  std::ofstream json(json_path, std::ios::trunc);
  json << timeline_json(timeline_.timeline());
  json.close();
  // Checked after close() so that a failure while flushing the buffered text is caught too.
  if (!json) note_error(json_path.string() + ": cannot be written");
  const Picture plot = plot_timeline(timeline_.timeline());
  // The build without a drawing library returns a zero-width picture: timeline.json is still
  // written, but no timeline.png.
  if (plot.width == 0) return;
  const tizo::Result<void> written =
      tizo::io::write_png(timeline_path(), plot.rgb, plot.width, plot.height, tizo::io::PngPixels::rgb8);
  if (!written.ok()) note_error(written.error);
}

namespace {

std::string performance_json(const Performance& p) {
  nlohmann::json threads = nlohmann::json::array();
  for (const ThreadShare& t : p.threads) {
    threads.push_back({{"name", t.name}, {"priority", t.priority}, {"plugin", t.plugin}, {"cycles", t.cycles},
                       {"cpu_percent", t.percent}});
  }
  const nlohmann::json figures = {
      {"plugin_cpu_percent", p.plugin_percent},
      {"threads", threads},
      {"frames_analysed", p.frames_analysed},
      {"frames_per_s", p.frames_per_s},
      {"camera_frames", p.camera_frames},
      {"frames_missed", p.frames_missed},
      {"frames_passed_over", p.frames_passed_over},
      {"latency_us", {{"frames", p.latency_frames}, {"median", p.latency_median_us}, {"p99", p.latency_p99_us}}}};
  // A default nlohmann::json object dumps its keys in sorted order, not in the order listed above.
  const std::string text = figures.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Spliced after the line's head, without the object's own braces.
  return text.substr(1, text.size() - 2);
}

}  // namespace

void RunOutputs::on_end(const RunSummary& summary) {
  nlohmann::json build = {{"plugin", summary.plugin}};
  // "stacks" is added only when the summary carries stack use; otherwise the object holds only
  // "plugin".
  if (!summary.stacks.empty()) {
    nlohmann::json stacks = nlohmann::json::array();
    for (const CodeRunner::StackUse& use : summary.stacks) {
      stacks.push_back({{"name", use.name}, {"size_bytes", use.size_bytes}, {"deepest_bytes", use.deepest_bytes}});
    }
    build["stacks"] = stacks;
  }
  const std::string text = build.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Spliced after the line's head, without the object's own braces.
  line(head(summary.console_us, "summary") + ", " + text.substr(1, text.size() - 2) + ", " +
       performance_json(summary.performance));
  // Flushing here brings a buffered write failure of the trace into written() before the pictures
  // are made.
  trace_.flush();
  if (!trace_) note_error((dir_ / "trace.jsonl").string() + ": write failed");
  write_contact_sheet();
  // The timeline is ended at the summary's console time before write_timeline reads it for the
  // JSON and the plot.
  timeline_.end(summary.console_us);
  write_timeline();
}

}  // namespace sim::run
