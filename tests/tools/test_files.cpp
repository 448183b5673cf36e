/*
 * Backs the host tests with scratch folders named per process, whole-file reads, libpng-written
 * PNG fixtures and shell runs whose output is captured in files. write_png_fixture turns a
 * fixture's packed bytes into row pointers and hands them to write_with_libpng, which alone sits
 * under libpng's setjmp error path; write_rgb_png is the 8-bit RGB fixture. run_tool sends both
 * output streams to stdout.txt and stderr.txt in the run's folder and reads them back with
 * file_text.
 */
#include "test_files.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace tizo::test {

namespace {

// libpng reports failure by longjmp; this function keeps only plain data
// between setjmp and the calls that may jump.
bool write_with_libpng(std::FILE* file, const PngFixture* fixture, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // info is null when either creation failed, so this one check covers both.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // setjmp returns nonzero when libpng jumps back after an error; both structures are freed and
  // false comes back.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, fixture->width, fixture->height, fixture->bit_depth, fixture->colour_type,
               fixture->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  // Three bytes per entry; a trailing partial entry is dropped by the division.
  const size_t entries = fixture->palette_rgb.size() / 3;
  for (size_t i = 0; i < entries && i < 256; ++i) {
    palette[i] = {fixture->palette_rgb[i * 3], fixture->palette_rgb[i * 3 + 1], fixture->palette_rgb[i * 3 + 2]};
  }
  if (entries > 0) png_set_PLTE(png, info, palette, static_cast<int>(entries));
  if (!fixture->transparency.empty()) {
    png_set_tRNS(png, info, fixture->transparency.data(), static_cast<int>(fixture->transparency.size()), nullptr);
  }
  png_write_info(png, info);
  if (fixture->bit_depth == 16) png_set_swap(png);  // rows hold 16-bit samples in host order
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

ScratchDir::ScratchDir(const std::string& name)
    : path_(std::filesystem::path(testing::TempDir()) / ("tizo-" + std::to_string(getpid()) + "-" + name)) {
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

std::string file_text(const std::filesystem::path& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char chunk[65536];
  // Reads 64 KiB at a time until fread returns 0, which covers both end of file and a read error.
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
  std::fclose(file);
  return text;
}

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
  const std::string text = file_text(path);
  return {text.begin(), text.end()};
}

bool write_png_fixture(const std::filesystem::path& path, const PngFixture& fixture) {
  // All rows have the same length, so the total divided by the height gives it: Gray4's 2 x 1
  // fixture holds one byte, so one byte per row.
  const size_t row_bytes = fixture.rows.size() / fixture.height;
  std::vector<png_bytep> rows(fixture.height);
  // libpng takes non-const row pointers, so they point into a copy of the fixture's bytes.
  std::vector<uint8_t> data = fixture.rows;
  for (uint32_t r = 0; r < fixture.height; ++r) rows[r] = data.data() + r * row_bytes;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot create " << path;
    return false;
  }
  const bool ok = write_with_libpng(file, &fixture, rows.data());
  std::fclose(file);
  if (!ok) ADD_FAILURE() << "libpng refused to write " << path;
  return ok;
}

bool write_rgb_png(const std::filesystem::path& path, uint32_t width, uint32_t height,
                   const std::vector<uint8_t>& rgb) {
  return write_png_fixture(path, PngFixture{width, height, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, rgb});
}

std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  // Each quote becomes '\'' which closes the quoted word, adds an escaped quote and reopens it:
  // it's becomes 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ToolRun run_tool(const std::filesystem::path& dir, const std::string& program, const std::vector<std::string>& args) {
  std::string command = "cd " + shell_quoted(dir.string()) + " && " + shell_quoted(program);
  for (const auto& arg : args) command += " " + shell_quoted(arg);
  // The redirections are relative, so after the cd they land in dir.
  command += " >stdout.txt 2>stderr.txt </dev/null";
  ToolRun run;
  const int raw = std::system(command.c_str());
  // A run ended by a signal has no exit status and is reported as -1.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = file_text(dir / "stdout.txt");
  run.err = file_text(dir / "stderr.txt");
  return run;
}

}  // namespace tizo::test
