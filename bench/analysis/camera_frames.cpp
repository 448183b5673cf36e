/*
 * Decodes each file in the camera data directory once into a frame and keeps its JPEG bytes, frame
 * and reference skin mask at the same index. camera_frames builds this set on first call and
 * returns it after that, have_frames skips a benchmark when the set is empty, and finish records
 * the iterations and the frame count.
 */
#include "camera_frames.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/support/reference.h"
#include "hostio/jpeg_frame.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

// Reads the whole file in 64 KiB chunks; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

std::vector<fs::path> camera_files() {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(TIZO_DATA_DIR) / "camera";
  if (fs::is_directory(dir)) {
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  }
  // Sorted because directory_iterator's order is unspecified, so each frame keeps its index from
  // run to run.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

const CameraFrames& camera_frames() {
  static const CameraFrames loaded = [] {
    CameraFrames s;
    tizo::io::JpegFrameDecoder decoder;
    for (const fs::path& path : camera_files()) {
      std::vector<uint8_t> jpeg = file_bytes(path);
      Frame frame{};
      // A file that fails to decode is skipped before anything is pushed, so the three vectors
      // stay the same length.
      if (!decoder.decode(jpeg, frame.data(), kFrameCols, kFrameCols, kFrameRows).ok()) continue;
      Mask mask{};
      classify_skin_reference(frame.data(), mask.data(), kFramePixels);
      s.jpegs.push_back(std::move(jpeg));
      s.frames.push_back(frame);
      s.masks.push_back(mask);
    }
    return s;
  }();
  return loaded;
}

bool have_frames(benchmark::State& state) {
  if (camera_frames().frames.empty()) {
    state.SkipWithError("no camera frames in data/camera; run scripts/setup");
    return false;
  }
  return true;
}

void finish(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.counters["frames"] = static_cast<double>(camera_frames().frames.size());
}

}  // namespace bench
