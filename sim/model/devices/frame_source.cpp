// Frame sources from files and folders.
#include "sim/model/devices/frame_source.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace sim {

namespace {

// JPEG markers are an FF byte followed by a code byte; these are the codes for start of image, end
// of image and start of scan.
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;

using Bytes = std::vector<uint8_t>;

// Reads the whole file into memory. A failed size query or open gives the cannot-be-read error,
// and a read that gets fewer bytes than the size gives the read error.
tizo::Result<Bytes> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) {
    return tizo::failure<Bytes>(path.string() + ": cannot be read");
  }
  Bytes bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return tizo::failure<Bytes>(path.string() + ": read error");
  }
  return tizo::success(std::move(bytes));
}

// Returns the offset just past the end-of-image marker of the image that
// starts at begin (which holds a start-of-image marker), or 0 if it has none.
// Marker segments are skipped by their lengths; inside the entropy-coded data
// only FF followed by EOI ends the image (FF00 is a stuffed byte, FFD0-FFD7 are
// restart markers, and further scans start with their own markers).
size_t find_image_end(std::span<const uint8_t> s, size_t begin) {
  // Starts just past the two-byte start-of-image marker. Outside a scan each position must hold a
  // marker, and its two big-endian length bytes, which count themselves but not the marker, move
  // pos past the segment: FF E0 00 10 at offset 2 moves pos to 2 + 2 + 16 = 20.
  size_t pos = begin + 2;
  bool in_scan = false;
  while (pos + 1 < s.size()) {
    if (in_scan) {
      // In a scan, ordinary bytes are skipped one at a time until an FF.
      if (s[pos] != kMarker) {
        ++pos;
        continue;
      }
      const uint8_t next = s[pos + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == kMarker) {
        // FF FF advances by one only, so the second FF is looked at again as the start of a
        // marker.
        pos += (next == kMarker) ? 1 : 2;
        continue;
      }
      // Any other marker ends the scan and is handled below, as EOI or as a new segment.
      in_scan = false;
    }
    if (s[pos] != kMarker) {
      return 0;
    }
    const uint8_t marker = s[pos + 1];
    if (marker == kEoi) {
      return pos + 2;
    }
    if (marker == kMarker) {
      ++pos;  // fill bytes before a marker
      continue;
    }
    // The segment's length bytes would lie past the data, so the image counts as cut off.
    if (pos + 3 >= s.size()) {
      return 0;
    }
    const size_t length = static_cast<size_t>(s[pos + 2]) << 8 | s[pos + 3];
    pos += 2 + length;
    in_scan = marker == kSos;
  }
  return 0;
}

}  // namespace

FrameSource::FrameSource(std::vector<std::vector<uint8_t>> frames, std::string name)
    : frames_(std::move(frames)), name_(std::move(name)) {}

// The index goes through clip_index, which a subclass may override; the base version wraps around,
// so frame 7 of a 3-frame source is frame 1.
std::span<const uint8_t> FrameSource::frame(uint64_t i) const { return frames_[clip_index(i)]; }

// Searches byte by byte for FF D8, copies each image from its SOI through its EOI and resumes
// right after it, so bytes between images are dropped.
std::vector<std::vector<uint8_t>> split_mjpeg_stream(std::span<const uint8_t> stream) {
  std::vector<std::vector<uint8_t>> frames;
  size_t pos = 0;
  while (pos + 1 < stream.size()) {
    if (stream[pos] != kMarker || stream[pos + 1] != kSoi) {
      ++pos;
      continue;
    }
    const size_t end = find_image_end(stream, pos);
    if (end == 0) {
      break;
    }
    frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                        stream.begin() + static_cast<std::ptrdiff_t>(end));
    pos = end;
  }
  return frames;
}

tizo::Result<std::unique_ptr<FrameSource>> FrameSource::from_stream_file(const std::string& path) {
  const tizo::Result<Bytes> bytes = read_file(path);
  if (!bytes.ok()) {
    return tizo::failure<std::unique_ptr<FrameSource>>(bytes.error);
  }
  auto frames = split_mjpeg_stream(*bytes.value);
  if (frames.empty()) {
    return tizo::failure<std::unique_ptr<FrameSource>>(path + ": no JPEG image found in the stream");
  }
  return tizo::success(std::make_unique<FrameSource>(std::move(frames), path));
}

tizo::Result<std::unique_ptr<FrameSource>> FrameSource::from_folder(const std::string& path) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    std::string ext = entry.path().extension().string();
    // Extensions are compared in lower case, so .JPG counts too; sorting the full paths of one
    // folder gives name order, and one unreadable file fails the whole folder.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) {
      files.push_back(entry.path());
    }
  }
  if (ec) {
    return tizo::failure<std::unique_ptr<FrameSource>>(path + ": cannot list the folder (" + ec.message() + ")");
  }
  if (files.empty()) {
    return tizo::failure<std::unique_ptr<FrameSource>>(path + ": no .jpg or .jpeg file in the folder");
  }
  std::sort(files.begin(), files.end());
  std::vector<Bytes> frames;
  for (const std::filesystem::path& file : files) {
    tizo::Result<Bytes> bytes = read_file(file);
    if (!bytes.ok()) {
      return tizo::failure<std::unique_ptr<FrameSource>>(bytes.error);
    }
    frames.push_back(std::move(*bytes.value));
  }
  return tizo::success(std::make_unique<FrameSource>(std::move(frames), path));
}

// A directory is read as a folder of JPEG files; any other existing path is read as a stream file.
tizo::Result<std::unique_ptr<FrameSource>> FrameSource::open(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return from_folder(path);
  }
  if (!std::filesystem::exists(path, ec)) {
    return tizo::failure<std::unique_ptr<FrameSource>>(path + ": no such file or folder");
  }
  return from_stream_file(path);
}

}  // namespace sim
