// File helpers for the host tests: whole-file reads, and PNG fixtures of every
// colour type, bit depth and interlacing written with libpng's full API (the
// code under test reads them with its own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tizo::test {

// A folder of its own for one test, removed again when the object goes. The
// process id in its name keeps parallel runs of the same test apart.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole file; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);
std::vector<uint8_t> file_bytes(const std::filesystem::path& path);

struct PngFixture {
  uint32_t width;
  uint32_t height;
  int colour_type;       // PNG_COLOR_TYPE_*
  int bit_depth;         // 1, 2, 4, 8 or 16
  bool interlaced = false;
  std::vector<uint8_t> palette_rgb;    // PLTE entries, 3 bytes each, for palette images
  std::vector<uint8_t> transparency;   // tRNS bytes for palette images, if any
  std::vector<uint8_t> rows;           // packed samples, rows of png_get_rowbytes() bytes
};

// Writes the fixture; fails the current test and returns false when libpng
// refuses it.
bool write_png_fixture(const std::filesystem::path& path, const PngFixture& fixture);

// What a program run through the shell printed and how it ended.
struct ToolRun {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// The text as one shell word, in single quotes.
std::string shell_quoted(const std::string& text);

// Runs `program args...` in dir through the shell, with no standard input,
// capturing both streams in dir/stdout.txt and dir/stderr.txt.
ToolRun run_tool(const std::filesystem::path& dir, const std::string& program, const std::vector<std::string>& args);

// An 8-bit RGB image (R, G, B bytes, rows packed) as a PNG file.
bool write_rgb_png(const std::filesystem::path& path, uint32_t width, uint32_t height,
                   const std::vector<uint8_t>& rgb);

}  // namespace tizo::test
