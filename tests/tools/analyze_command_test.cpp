// tizo-sim analyze as a user runs it: the built program on synthetic frames
// with known answers, on the sample stills, and on bad files and options.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"
#include "hostio/png_file.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = TIZO_DATA_DIR;

using tizo::test::ToolRun;

tizo::io::PngReadResult read_png_file(const fs::path& path) {
  const std::string bytes = tizo::test::file_text(path);
  return tizo::io::read_png_rgb(std::vector<uint8_t>(bytes.begin(), bytes.end()), 160, 120);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class AnalyzeCommandTest : public testing::Test {
 protected:

  // Runs `tizo-sim ARGS...` in the scratch folder, capturing both streams.
  ToolRun tizo_sim(const std::vector<std::string>& args) const {
    return tizo::test::run_tool(dir_, TIZO_SIM_PATH, args);
  }

  // A 160x120 PNG in the scratch folder, coloured by a function of the pixel.
  template <typename Colour>
  std::string frame_png(const std::string& name, Colour colour) const {
    std::vector<uint8_t> rgb;
    for (int r = 0; r < 120; ++r) {
      for (int c = 0; c < 160; ++c) {
        const std::array<uint8_t, 3> p = colour(r, c);
        rgb.insert(rgb.end(), p.begin(), p.end());
      }
    }
    EXPECT_TRUE(tizo::test::write_rgb_png(dir_ / name, 160, 120, rgb));
    return name;
  }

  const tizo::test::ScratchDir scratch_{testing::UnitTest::GetInstance()->current_test_info()->name()};
  const fs::path& dir_ = scratch_.path();
};

constexpr std::array<uint8_t, 3> kSkin = {200, 150, 120};
constexpr std::array<uint8_t, 3> kGrey = {128, 128, 128};

// Skin in columns 30..89 and rows 20..59 on grey: each of those columns holds
// 40 skin pixels and each of those rows 60.
std::array<uint8_t, 3> skin_rectangle(int r, int c) {
  return (r >= 20 && r <= 59 && c >= 30 && c <= 89) ? kSkin : kGrey;
}

// Columns cycle through three colours that are not skin but average to skin,
// so only smoothing turns the inside of the frame into skin.
std::array<uint8_t, 3> stripes(int, int c) {
  constexpr std::array<uint8_t, 3> kColours[] = {{255, 255, 120}, {255, 45, 120}, {90, 150, 120}};
  return kColours[c % 3];
}

TEST_F(AnalyzeCommandTest, KnownAnswersOnSyntheticFrames) {
  const std::string rect = frame_png("rect.png", skin_rectangle);
  const std::string striped = frame_png("stripes.png", stripes);
  struct Case {
    std::vector<std::string> options;
    std::string image;
    std::string json;
  };
  const Case cases[] = {
      {{}, rect, R"("box": [30, 89, 20, 59], "center": [59, 39], "offset": [-21, -21], "skin_pixels": 2400})"},
      // Columns count 40 and rows 60: only the rows pass 50.
      {{"--thresholds", "50:50"}, rect,
       R"("box": [0, 0, 20, 59], "center": [0, 39], "offset": [-80, -21], "skin_pixels": 2400})"},
      // The first argument is the row threshold: rows pass 39, columns fail 40.
      {{"--thresholds", "39:40"}, rect,
       R"("box": [0, 0, 20, 59], "center": [0, 39], "offset": [-80, -21], "skin_pixels": 2400})"},
      {{"--thresholds", "60:39"}, rect,
       R"("box": [30, 89, 0, 0], "center": [59, 0], "offset": [-21, -60], "skin_pixels": 2400})"},
      // 20x20 blocks: the edge blocks of columns 20..39 and 80..99 hold 200
      // non-skin bytes, which is not more than 200 but is more than 199.
      {{"--block", "20:200"}, rect,
       R"("box": [20, 99, 20, 59], "center": [59, 39], "offset": [-21, -21], "skin_pixels": 3200})"},
      {{"--block", "20:199"}, rect,
       R"("box": [40, 79, 20, 59], "center": [59, 39], "offset": [-21, -21], "skin_pixels": 1600})"},
      {{}, striped, R"("box": [0, 0, 0, 0], "center": [0, 0], "offset": [-80, -60], "skin_pixels": 0})"},
      // Smoothing makes the inside skin; the copied border stays as it was.
      {{"--smooth"}, striped,
       R"("box": [1, 158, 1, 118], "center": [79, 59], "offset": [-1, -1], "skin_pixels": 18644})"},
      // With 40x40 blocks and threshold 0 only the two blocks clear of the
      // unsmoothed border stay skin: columns 40..119, rows 40..79.
      {{"--smooth", "--block", "40:0"}, striped,
       R"("box": [40, 119, 40, 79], "center": [79, 59], "offset": [-1, -1], "skin_pixels": 3200})"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"analyze"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.image);
    const ToolRun run = tizo_sim(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "{\"image\": \"" + c.image + "\", " + c.json + "\n") << testing::PrintToString(c.options);
  }
}

TEST_F(AnalyzeCommandTest, MaskAndPreviewFiles) {
  const std::string rect = frame_png("rect.png", skin_rectangle);
  const ToolRun run = tizo_sim({"analyze", "--mask", "m.png", "--preview", "p.png", rect});
  ASSERT_EQ(run.status, 0) << run.err;

  const auto mask = read_png_file(dir_ / "m.png");
  ASSERT_TRUE(mask.ok()) << mask.detail;
  const auto preview = read_png_file(dir_ / "p.png");
  ASSERT_TRUE(preview.ok()) << preview.detail;
  for (int r = 0; r < 120; ++r) {
    for (int c = 0; c < 160; ++c) {
      const size_t i = static_cast<size_t>(r * 160 + c) * 3;
      const bool skin = skin_rectangle(r, c) == kSkin;
      ASSERT_EQ(mask.rgb[i], skin ? 0 : 255) << r << "," << c;
      // 565 widened by repeating top bits: skin (200, 150, 120) -> 5-bit 25,
      // 6-bit 37, 5-bit 15 -> 206, 150, 123; grey 128 -> 16, 32, 16 -> 132, 130, 132.
      const std::array<uint8_t, 3> expected = skin ? std::array<uint8_t, 3>{206, 150, 123}
                                                   : std::array<uint8_t, 3>{132, 130, 132};
      ASSERT_EQ(preview.rgb[i], expected[0]);
      ASSERT_EQ(preview.rgb[i + 1], expected[1]);
      ASSERT_EQ(preview.rgb[i + 2], expected[2]);
    }
  }
}

TEST_F(AnalyzeCommandTest, OutputFolders) {
  const std::string a = frame_png("a.png", skin_rectangle);
  const std::string b = frame_png("b.png", stripes);
  // Several images: the options name folders, created when missing.
  ToolRun run = tizo_sim({"analyze", "--mask", "masks", "--preview", "previews", a, b});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(run.out).size(), 2u);
  for (const char* file :
       {"masks/a.mask.png", "masks/b.mask.png", "previews/a.preview.png", "previews/b.preview.png"}) {
    EXPECT_TRUE(fs::is_regular_file(dir_ / file)) << file;
  }
  // One image and an existing folder: STEM.mask.png inside it.
  fs::create_directories(dir_ / "single");
  run = tizo_sim({"analyze", "--mask", "single", a});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "single" / "a.mask.png"));
  // Several images but the folder is an existing file: nothing is analysed.
  std::ofstream(dir_ / "taken") << "x";
  run = tizo_sim({"analyze", "--mask", "taken", a, b});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("taken"), std::string::npos) << run.err;
}

TEST_F(AnalyzeCommandTest, BadFilesAreNamedAndSkipped) {
  const std::string good = frame_png("good.png", skin_rectangle);
  ASSERT_TRUE(tizo::test::write_rgb_png(dir_ / "wide.png", 320, 240, std::vector<uint8_t>(320 * 240 * 3, 9)));
  ASSERT_TRUE(tizo::test::write_rgb_png(dir_ / "narrow.png", 159, 120, std::vector<uint8_t>(159 * 120 * 3, 9)));
  std::ofstream(dir_ / "notes.txt") << "not an image\n";
  std::ofstream(dir_ / "empty.jpg");
  const std::string png_bytes = tizo::test::file_text(dir_ / "good.png");
  std::ofstream(dir_ / "cut.png", std::ios::binary) << png_bytes.substr(0, png_bytes.size() / 2);
  std::ofstream(dir_ / "broken.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF\xDB\x40\x00", 6);
  fs::create_directories(dir_ / "folder.png");

  struct Case {
    std::string file;
    std::string message;  // part of the line that names the file
  };
  std::vector<Case> cases = {
      {"wide.png", "image is 320x240 pixels, expected 160x120"},
      {"narrow.png", "image is 159x120 pixels, expected 160x120"},
      {"missing.png", "No such file or directory"},
      {"notes.txt", "not a JPEG or PNG image"},
      {"empty.jpg", "empty"},
      {"cut.png", "corrupt PNG"},
      {"broken.jpg", "corrupt JPEG"},
      {"folder.png", "directory"},
  };
  const fs::path camera = kData / "camera" / "frame-001.jpg";
  if (fs::exists(camera)) {
    const std::string jpeg = tizo::test::file_text(camera);
    std::ofstream(dir_ / "cut.jpg", std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
    cases.push_back({"cut.jpg", "corrupt JPEG"});
  }

  std::vector<std::string> args = {"analyze"};
  for (const Case& c : cases) args.push_back(c.file);
  args.push_back(good);
  const ToolRun run = tizo_sim(args);
  EXPECT_EQ(run.status, 2);
  // The good frame after all the bad ones is still analysed.
  EXPECT_EQ(lines_of(run.out), std::vector<std::string>{"{\"image\": \"good.png\", \"box\": [30, 89, 20, 59], "
                                                         "\"center\": [59, 39], \"offset\": [-21, -21], "
                                                         "\"skin_pixels\": 2400}"});
  const std::vector<std::string> errors = lines_of(run.err);
  ASSERT_EQ(errors.size(), cases.size()) << run.err;
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_NE(errors[i].find(cases[i].file + ": "), std::string::npos) << errors[i];
    EXPECT_NE(errors[i].find(cases[i].message), std::string::npos) << errors[i];
  }
}

TEST_F(AnalyzeCommandTest, BadOptionValuesStopBeforeAnyImage) {
  const std::string good = frame_png("good.png", skin_rectangle);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"analyze", "--block", "3:10", good}, "--block"},
      {{"analyze", "--block", "0:10", good}, "--block"},
      {{"analyze", "--block", "80:10", good}, "--block"},
      {{"analyze", "--block", "8", good}, "--block"},
      {{"analyze", "--block", "8:256", good}, "--block"},
      {{"analyze", "--block", "8:-1", good}, "--block"},
      {{"analyze", "--block", "8:31:2", good}, "--block"},
      {{"analyze", "--thresholds", "24", good}, "--thresholds"},
      {{"analyze", "--thresholds", "24:x", good}, "--thresholds"},
      {{"analyze", "--thresholds", " 24:24", good}, "--thresholds"},
      {{"analyze", "--thresholds", "1000:24", good}, "--thresholds"},
      {{"analyze", "--frobnicate", good}, "frobnicate"},
      {{"analyze"}, "IMAGE"},
      {{}, "subcommand"},
      {{"unknown-command"}, "unknown-command"},
  };
  for (const Case& c : cases) {
    const ToolRun run = tizo_sim(c.args);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, "") << testing::PrintToString(c.args);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << testing::PrintToString(c.args) << "\n" << run.err;
  }
  const ToolRun help = tizo_sim({"analyze", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--thresholds"), std::string::npos);
}

TEST_F(AnalyzeCommandTest, SampleStills) {
  const fs::path stills = kData / "stills";
  if (!fs::is_directory(stills)) GTEST_SKIP() << "no sample stills; run scripts/setup";
  // Checked against an independent numpy computation on the same frames.
  // The camera stills are the camera's own bytes, so only the JPEG decoder
  // stands between them and these numbers.
  struct Case {
    std::string still;
    std::vector<std::string> options;
    std::string json;
  };
  const Case cases[] = {
      {"camera-001.jpg", {},
       R"("box": [1, 158, 1, 118], "center": [79, 59], "offset": [-1, -1], "skin_pixels": 9449})"},
      {"camera-068.jpg", {},
       R"("box": [1, 158, 1, 118], "center": [79, 59], "offset": [-1, -1], "skin_pixels": 9816})"},
      {"camera-001.jpg", {"--smooth", "--block", "8:31"},
       R"("box": [1, 158, 1, 95], "center": [79, 48], "offset": [-1, -12], "skin_pixels": 9664})"},
      {"camera-068.jpg", {"--smooth", "--block", "8:31"},
       R"("box": [1, 158, 1, 87], "center": [79, 44], "offset": [-1, -16], "skin_pixels": 9856})"},
  };
  for (const Case& c : cases) {
    const std::string path = (stills / c.still).string();
    if (!fs::exists(path)) GTEST_SKIP() << path << " missing; run scripts/setup";
    std::vector<std::string> args = {"analyze"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(path);
    const ToolRun run = tizo_sim(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\"image\": \"" + path + "\", " + c.json + "\n");
  }

  // Every still, with the demo's folders: one line each, and a mask whose
  // skin bytes add up to the reported count.
  std::vector<std::string> args = {"analyze", "--mask", "out", "--preview", "out"};
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(stills)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) args.push_back(f.string());
  const ToolRun run = tizo_sim(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string prefix = "{\"image\": \"" + files[i].string() + "\", \"box\": [";
    ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
    const size_t at = lines[i].find("\"skin_pixels\": ");
    ASSERT_NE(at, std::string::npos);
    const long skin = std::stol(lines[i].substr(at + 15));
    const auto mask = read_png_file(dir_ / "out" / (files[i].stem().string() + ".mask.png"));
    ASSERT_TRUE(mask.ok()) << files[i];
    EXPECT_EQ(std::count(mask.rgb.begin(), mask.rgb.end(), 0), skin * 3) << files[i];
    EXPECT_TRUE(fs::is_regular_file(dir_ / "out" / (files[i].stem().string() + ".preview.png")));
  }
}

}  // namespace
