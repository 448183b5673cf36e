#include "hostio/video_clip.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hostio/camera_frames.h"
#include "hostio/video_decoder.h"

namespace tizo::io {

namespace {

// Containers such as Matroska keep times in whole milliseconds, so a 30 fps
// clip's pictures come up to half a millisecond early or late; times closer
// than this count as the same, or pictures would be repeated and dropped.
constexpr int64_t kTimeSlackUs = 1000;

// True when camera frame k, at k/30 s, comes before the picture at t_us.
bool slot_before(uint64_t k, int64_t t_us) {
  return t_us > kTimeSlackUs && k * 1'000'000 < static_cast<uint64_t>(t_us - kTimeSlackUs) * kCameraFps;
}

std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

uint64_t camera_frames_in(int64_t duration_us) {
  uint64_t k = 0;
  while (slot_before(k, duration_us)) ++k;
  return std::max<uint64_t>(k, 1);
}

Result<CameraFrames> read_video_clip(const std::string& path, double untimed_fps, bool* untimed) {
  CameraFrames frames;
  VideoDecoder decoder;
  // Demuxers that keep no times take the rate as this option (their own
  // default is 25); the others have no such option and leave it.
  const Result<void> opened = decoder.open(path, "", {{"framerate", std::to_string(untimed_fps)}});
  if (!opened.ok()) return failure<CameraFrames>(opened.error);
  if (untimed != nullptr) *untimed = decoder.untimed();
  DecodedFrame current;
  DecodedFrame next;
  bool have_current = false;
  int64_t start_us = 0;    // the first picture's time: the clip's start
  int64_t current_us = 0;  // the current picture's time from the start
  int64_t pictures = 0;
  Result<bool> read = success(false);
  while ((read = decoder.next(&next)).ok() && *read.value) {
    ++pictures;
    if (!have_current) {
      start_us = next.t_us;
      current = std::move(next);
      have_current = true;
      continue;
    }
    const int64_t t_us = next.t_us - start_us;
    while (slot_before(frames.size(), t_us)) frames.push_back(current.jpeg);
    // A picture with the time of the one before (or earlier) replaces it.
    current = std::move(next);
    current_us = std::max(current_us, t_us);
  }
  if (!read.ok()) return failure<CameraFrames>(read.error);
  if (!have_current) return failure<CameraFrames>(path + ": the clip has no picture");
  // The last picture lasts as long as the clip's pictures do on average; its
  // frame rate's guess is only for a clip of one picture (a container's
  // stated rate can be wrong).
  const int64_t end_us = current_us + (pictures > 1 ? current_us / (pictures - 1) : decoder.frame_us());
  while (slot_before(frames.size(), end_us)) frames.push_back(current.jpeg);
  if (frames.empty()) frames.push_back(current.jpeg);
  return success(std::move(frames));
}

Result<CameraFrames> read_image_folder(const std::string& path) {
  CameraFrames frames;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    const std::string ext = lower_extension(entry.path());
    if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".png")) files.push_back(entry.path());
  }
  if (ec) return failure<CameraFrames>(path + ": cannot list the folder (" + ec.message() + ")");
  if (files.empty()) return failure<CameraFrames>(path + ": no .jpg, .jpeg or .png file in the folder");
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return failure<CameraFrames>(file.string() + ": cannot be read");
    if (is_camera_form(bytes)) {
      frames.push_back(std::move(bytes));
      continue;
    }
    VideoDecoder decoder;
    const Result<void> opened = decoder.open(file.string());
    if (!opened.ok()) return failure<CameraFrames>(opened.error);
    DecodedFrame frame;
    const Result<bool> read = decoder.next(&frame);
    if (!read.ok()) return failure<CameraFrames>(read.error);
    if (!*read.value) return failure<CameraFrames>(file.string() + ": no picture in the file");
    frames.push_back(std::move(frame.jpeg));
  }
  return success(std::move(frames));
}

}  // namespace tizo::io
