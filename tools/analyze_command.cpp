// `tizo-sim analyze IMAGE...`: loads 160x120 JPEG or PNG frames, runs the
// capture loop's per-frame analysis on each and prints one JSON line per frame:
//   {"image": PATH, "box": [left, right, top, bottom], "center": [x, y],
//    "offset": [x, y], "skin_pixels": N}
// A file that cannot be analysed is reported on stderr and skipped; the rest
// are still analysed and the exit status is 2 at the end.
#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostio/analyze_frame.h"
#include "hostio/frame_file.h"
#include "hostio/png_file.h"
#include "hostio/result.h"
#include "tools/commands.h"

namespace tizo::tools {

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "tizo-sim analyze";

std::optional<uint8_t> parse_byte(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || stop != end || value > 255) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// Two numbers from 0 to 255 joined by a colon, as in "24:24".
std::optional<std::pair<uint8_t, uint8_t>> parse_pair(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto first = parse_byte(text.substr(0, colon));
  const auto second = parse_byte(text.substr(colon + 1));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

CLI::Validator block_validator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const auto pair = parse_pair(text);
        if (!pair) return "expected SIZE:THRESHOLD with both numbers in 0..255, got '" + text + "'";
        if (!block_size_valid(pair->first)) {
          return "SIZE must tile the 160x120 frame (1, 2, 4, 5, 8, 10, 20 or 40), got " +
                 std::to_string(pair->first);
        }
        return {};
      },
      "");
}

CLI::Validator thresholds_validator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (!parse_pair(text)) return "expected ROW:COL with both numbers in 0..255, got '" + text + "'";
        return {};
      },
      "");
}

struct AnalyzeArgs {
  std::vector<std::string> images;
  bool smooth = false;
  std::string block;
  std::string thresholds = "24:24";
  std::string mask;
  std::string preview;
};

// Where one image's mask or preview goes. With several images, or when the
// option names an existing folder (or ends in a slash), the option is a
// folder that receives STEM + suffix; otherwise it is the file itself.
class OutputTarget {
 public:
  OutputTarget(std::string option, std::string given, const char* suffix)
      : option_(std::move(option)), given_(std::move(given)), suffix_(suffix) {}

  bool wanted() const { return !given_.empty(); }

  // Decides between file and folder and creates the folder when needed; a
  // failure names the option and the folder.
  tizo::Result<void> prepare(bool several_images) {
    if (!wanted()) return tizo::success();
    std::error_code ec;
    const fs::path path(given_);
    folder_ = several_images || fs::is_directory(path, ec) || !path.has_filename();
    if (!folder_) return tizo::success();
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path)) {
      return tizo::failure<void>(option_ + ": cannot use " + given_ + " as the output folder" +
                                 (ec ? ": " + ec.message() : ""));
    }
    return tizo::success();
  }

  fs::path path_for(const fs::path& image) const {
    if (!folder_) return given_;
    return fs::path(given_) / (image.stem().string() + suffix_);
  }

 private:
  std::string option_;
  std::string given_;
  const char* suffix_;
  bool folder_ = false;
};

std::string json_line(const std::string& image, const io::FrameAnalysis& result) {
  // nlohmann escapes the path; a name that is not valid UTF-8 is printed
  // with replacement characters rather than failing.
  const std::string quoted = nlohmann::json(image).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::ostringstream line;
  line << "{\"image\": " << quoted << ", \"box\": [" << result.box.left << ", " << result.box.right << ", "
       << result.box.top << ", " << result.box.bottom << "], \"center\": [" << result.center[0] << ", "
       << result.center[1] << "], \"offset\": [" << result.offset[0] << ", " << result.offset[1]
       << "], \"skin_pixels\": " << result.skin_pixels << "}";
  return line.str();
}

int run_analyze(const AnalyzeArgs& args) {
  io::AnalysisSettings settings;
  settings.smooth = args.smooth;
  if (!args.block.empty()) {
    const auto block = parse_pair(args.block);  // already validated
    settings.block_filter = true;
    settings.block_size = block->first;
    settings.block_threshold = block->second;
  }
  const auto thresholds = parse_pair(args.thresholds);
  settings.row_threshold = thresholds->first;
  settings.col_threshold = thresholds->second;

  const bool several = args.images.size() > 1;
  OutputTarget mask_target("--mask", args.mask, ".mask.png");
  OutputTarget preview_target("--preview", args.preview, ".preview.png");
  for (OutputTarget* target : {&mask_target, &preview_target}) {
    const tizo::Result<void> prepared = target->prepare(several);
    if (!prepared.ok()) {
      std::cerr << kName << ": " << prepared.error << "\n";
      return kExitUsage;
    }
  }

  io::JpegFrameDecoder decoder;
  std::vector<uint32_t> frame(kFramePixels);
  auto result = std::make_unique<io::FrameAnalysis>();
  std::set<fs::path> written;
  int status = kExitOk;
  auto write_output = [&](const fs::path& path, std::span<const uint8_t> pixels, io::PngPixels kind) {
    if (!written.insert(path).second) {
      std::cerr << kName << ": warning: " << path.string() << " is written more than once; the last write wins\n";
    }
    const tizo::Result<void> png = io::write_png(path, pixels, kFrameCols, kFrameRows, kind);
    if (!png.ok()) {
      std::cerr << kName << ": " << png.error << "\n";
      status = kExitUsage;
    }
  };

  for (const std::string& image : args.images) {
    const tizo::Result<void> load = io::load_frame_file(image, decoder, frame.data());
    if (!load.ok()) {
      std::cerr << kName << ": " << image << ": " << load.error << "; skipped\n";
      status = kExitUsage;
      continue;
    }
    io::analyze_frame(frame.data(), settings, *result);
    if (mask_target.wanted()) write_output(mask_target.path_for(image), result->mask, io::PngPixels::gray8);
    if (preview_target.wanted()) {
      write_output(preview_target.path_for(image), io::preview_to_rgb888(result->preview), io::PngPixels::rgb8);
    }
    std::cout << json_line(image, *result) << std::endl;
  }
  return status;
}

}  // namespace

Command add_analyze_command(CLI::App& program) {
  auto args = std::make_shared<AnalyzeArgs>();
  CLI::App* app = program.add_subcommand(
      "analyze",
      "Find the skin region in 160x120 JPEG or PNG frames as the tracker does, one JSON line per image. "
      "Exit status 2 when an option is bad, an image had to be skipped or an output could not be written.");
  app->add_option("IMAGE", args->images, "160x120 JPEG (tables optional, as cameras send them) or PNG files")
      ->required()
      ->type_name("FILE");
  app->add_flag("--smooth", args->smooth, "3x3 smoothing before classification, as with a separate decode buffer");
  app->add_option("--block", args->block, "block filter on: block SIZE (1, 2, 4, 5, 8, 10, 20, 40) and THRESHOLD")
      ->check(block_validator())
      ->type_name("SIZE:THRESHOLD");
  app->add_option("--thresholds", args->thresholds, "skin-pixel counts a row and a column must exceed")
      ->check(thresholds_validator())
      ->type_name("ROW:COL")
      ->capture_default_str();
  app->add_option("--mask", args->mask,
                  "write the skin mask (black = skin) to this PNG file; with several images, a folder that "
                  "receives STEM.mask.png")
      ->type_name("PATH");
  app->add_option("--preview", args->preview,
                  "write the 16-bit preview, widened to 8 bits per channel, to this PNG file; with several "
                  "images, a folder that receives STEM.preview.png")
      ->type_name("PATH");
  return Command{app, [args] { return run_analyze(*args); }};
}

}  // namespace tizo::tools
