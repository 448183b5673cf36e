/*
 * Turns what a finished run left into the printed summary, and holds the two observers that gather
 * counts while the run goes on. CommandTally and Refusals keep name and count pairs in the order
 * names first came, through the shared count helper, and their text methods join those pairs for
 * print_run_summary. Refusals needs on_start before any frame, since it asks the run's console
 * decoder why a frame failed; until then refused frames go uncounted. print_run_summary only reads
 * SummaryFacts and writes lines to stdout, some only when their fact is present.
 */
#include "tools/run_summary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/errors.h"
#include "plugin/commands.h"
#include "sim/model/devices/mjpeg_decoder.h"

namespace tizo::tools {

namespace {

constexpr const char* kName = "tizo-sim run";

// Adds one to the count named name, making it last when it is new.
void count(std::vector<std::pair<std::string, uint64_t>>& counts, const std::string& name) {
  // A linear search keeps the order in which names first came, which is the order the summary
  // prints; the list holds one pair per distinct name.
  auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
  if (it == counts.end()) {
    counts.emplace_back(name, 1);
  } else {
    ++it->second;
  }
}

}  // namespace

void CommandTally::on_command(uint64_t /*t_us*/, uint8_t command) { count(counts_, command_name(command)); }

std::string CommandTally::text() const {
  std::string out;
  // Joins the pairs as name then count, with a comma between them, so pairs (A, 3) and (B, 1) give
  // "A 3, B 1"; no commands gives an empty string.
  for (const auto& [name, n] : counts_) out += (out.empty() ? "" : ", ") + name + " " + std::to_string(n);
  return out;
}

void Refusals::on_frame(const sim::run::FrameRecord& frame) {
  // Only frames the decoder did not decode count, and only once on_start has given the run.
  if (frame.decoded || run_ == nullptr) return;
  // The reason is the console decoder device's last result at the moment this frame is reported.
  const int32_t code = run_->console().device<sim::MjpegDecoder>().last_result();
  // Two known error codes get their own wording; every other code counts as undecodable.
  const char* why = code == psp_error::kJpegTooLarge ? "larger than the decoder's 160x128"
                    : code == psp_error::kJpegNoSoi  ? "no start-of-image marker"
                                                     : "undecodable";
  ++total_;
  count(counts_, why);
}

std::string Refusals::text() const {
  std::string out;
  // Puts the count before the reason, as in "2 no start-of-image marker".
  for (const auto& [why, n] : counts_) out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + why;
  return out;
}

void print_run_summary(const SummaryFacts& f) {
  const sim::run::RunSummary& summary = f.summary;
  // Console time is kept in microseconds, so 2,500,000 prints as 2.500 s.
  const double console_s = static_cast<double>(summary.console_us) / 1e6;
  std::string timing;
  if (f.clip_untimed) {
    char fps[32];
    // %g drops trailing zeros: 30 prints as 30, 29.97 as 29.97.
    std::snprintf(fps, sizeof fps, "%g", f.clip_fps);
    timing = std::string("; its pictures keep no times, so they play at ") + fps + " a second";
  }
  // A webcam run names only the camera; a clip adds its frame count and, when untimed, the rate
  // its pictures play at.
  const std::string source = f.camera != nullptr ? "camera " + f.clip.name()
                                               : "clip " + f.clip.name() + " (" + std::to_string(f.clip.size()) +
                                                     " frames" + timing + ")";
  std::printf("%s: %s, %s, seed %llu%s\n", kName, sim::mode_name(f.scenario.mode), source.c_str(),
              static_cast<unsigned long long>(f.scenario.seed),
              summary.stopped_early ? ", ended early by the viewer" : "");
  std::printf("  plugin         %s\n", sim::run::describe_plugin(f.plugin_path).c_str());
  if (!summary.stacks.empty()) {
    std::string stacks;
    for (const sim::CodeRunner::StackUse& use : summary.stacks) {
      stacks += (stacks.empty() ? "" : ", ") + use.name + " " + std::to_string(use.deepest_bytes) + " of " +
                std::to_string(use.size_bytes);
    }
    std::printf("  stacks         deepest use of each thread's console stack, in bytes: %s\n", stacks.c_str());
  }
  if (f.camera != nullptr) {
    const std::string saved = (f.outputs.dir() / "camera.mjpeg").string();
    std::printf("  camera         %llu frames saved to %s; the seed alone does not replay this run, "
                "--clip %s does\n",
                static_cast<unsigned long long>(f.camera->delivered()), saved.c_str(), saved.c_str());
  }
  std::printf("  console time   %.3f s\n", console_s);
  std::printf("  wall time      %.3f s in all, %.3f s of it running the console (%.1f console seconds per wall "
              "second)\n",
              f.waited_s, summary.wall_s, summary.wall_s > 0 ? console_s / summary.wall_s : 0.0);
  const sim::run::Performance& perf = summary.performance;
  std::printf("  frames         %llu (%.1f per console second)\n", static_cast<unsigned long long>(summary.frames),
              console_s > 0 ? static_cast<double>(summary.frames) / console_s : 0.0);
  std::printf("  tracking       %.1f frames per second while a tracker ran; %llu of the camera's %llu frames "
              "never analysed (%llu passed over by a late read)\n",
              perf.frames_per_s, static_cast<unsigned long long>(perf.frames_missed),
              static_cast<unsigned long long>(perf.camera_frames),
              static_cast<unsigned long long>(perf.frames_passed_over));
  // Latency prints only when at least one frame was measured.
  if (perf.latency_frames > 0) {
    std::printf("  latency        camera to cross on screen: median %.1f ms, 99th percentile %.1f ms (%llu frames)\n",
                static_cast<double>(perf.latency_median_us) / 1000, static_cast<double>(perf.latency_p99_us) / 1000,
                static_cast<unsigned long long>(perf.latency_frames));
  }
  std::printf("  cpu            the plugin %.1f%% of the processor\n", perf.plugin_percent);
  for (const sim::run::ThreadShare& t : perf.threads) {
    // A thread flagged as the plugin's is plugin, else one named with the game_ prefix is game,
    // else system.
    const char* whose = t.plugin ? "plugin" : (t.name.starts_with("game_") ? "game" : "system");
    std::printf("    %-7s %-16s priority %3d  %5.1f%%\n", whose, t.name.c_str(), t.priority,
                t.percent);
  }
  std::printf("  commands       %llu%s%s%s\n", static_cast<unsigned long long>(summary.commands),
              summary.commands > 0 ? " (" : "", f.tally.text().c_str(), summary.commands > 0 ? ")" : "");
  std::printf("  modules        %llu loads and unloads\n", static_cast<unsigned long long>(summary.module_changes));
  std::printf("  events         %llu applied\n", static_cast<unsigned long long>(summary.events));
  if (f.refusals.total() > 0) {
    std::printf("  refused        %llu frames by the console's decoder (%s)\n",
                static_cast<unsigned long long>(f.refusals.total()), f.refusals.text().c_str());
  }
  if (f.client) {
    std::printf("  client frames  %llu\n", static_cast<unsigned long long>(summary.client_frames));
  }
  std::printf("  trace          %s\n", (f.outputs.dir() / "trace.jsonl").string().c_str());
  // The timeline line appears only when its file exists.
  if (std::filesystem::exists(f.outputs.timeline_path())) {
    std::printf("  timeline       %s\n", f.outputs.timeline_path().string().c_str());
  }
  if (f.video != nullptr) {
    std::printf("  video          %s (%llu frames at %u per console second)\n", f.video_path.c_str(),
                static_cast<unsigned long long>(f.video->frames()), VideoRecording::kFps);
  }
  if (f.outputs.snapshots() > 0) {
    std::printf("  pictures       %s and %zu snapshots in %s\n", f.outputs.contact_sheet_path().string().c_str(),
                f.outputs.snapshots(), f.outputs.dir().string().c_str());
  }
}

}  // namespace tizo::tools
