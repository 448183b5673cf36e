// The skin region as a user would compute it with OpenCV instead of tizo:
// cvtColor to YCrCb, inRange on Cr 135..173 and Cb 85..127, reduce for the
// column and row sums over rows 1..118 and columns 1..158, then the same box
// scan as bound_region. OpenCV's YCrCb uses full-range coefficients in fixed
// point, so this is a different classifier: the counters report on what share
// of the mask and of the boxes it disagrees with tizo's, over the same frames.
//
// OpenCV runs on one thread, as tizo's pass does: a frame this small gains
// nothing from a thread pool, and the console has one CPU.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>

#include "tests/support/reference.h"
#include "analysis/region.h"
#include "camera_frames.h"

namespace {

constexpr int kThreshold = 24;

// First index whose sum of 255s exceeds the threshold's worth, then the last
// one after it, scanning in from both ends as bound_region does.
void scan(const int32_t* sums, int end, int32_t& first, int32_t& last) {
  first = 0;
  last = 0;
  int i = 1;
  while (i < end && sums[i - 1] <= kThreshold * 255) ++i;
  if (i >= end) return;
  first = i;
  int j = end - 1;
  while (j > i && sums[j - 1] <= kThreshold * 255) --j;
  if (j > i) last = j;
}

struct OpenCvPipeline {
  cv::Mat ycrcb, skin, col_sums, row_sums;

  // The frame's bytes are R, G, B, A: a four-channel RGB image to OpenCV.
  RegionBox run(const uint32_t* pixels) {
    const cv::Mat frame(kFrameRows, kFrameCols, CV_8UC4, const_cast<uint32_t*>(pixels));
    cv::cvtColor(frame, ycrcb, cv::COLOR_RGB2YCrCb);
    cv::inRange(ycrcb, cv::Scalar(0, 135, 85), cv::Scalar(255, 173, 127), skin);
    const cv::Mat inner = skin(cv::Rect(1, 1, kFrameCols - 2, kFrameRows - 2));
    cv::reduce(inner, col_sums, 0, cv::REDUCE_SUM, CV_32S);
    cv::reduce(inner, row_sums, 1, cv::REDUCE_SUM, CV_32S);
    RegionBox box{};
    scan(col_sums.ptr<int32_t>(), kFrameCols - 1, box.left, box.right);
    scan(row_sums.ptr<int32_t>(), kFrameRows - 1, box.top, box.bottom);
    return box;
  }
};

void BM_SkinRegionOpenCv(benchmark::State& state) {
  if (!bench::have_frames(state)) return;
  cv::setNumThreads(1);
  const auto& frames = bench::camera_frames().frames;
  OpenCvPipeline pipeline;
  bench::each_in_turn(state, frames, [&](auto& item) {
    RegionBox box = pipeline.run(item.data());
    benchmark::DoNotOptimize(box);
  });
  // How far the two classifiers part, outside the timed loop.
  double mask_differs = 0, boxes_differ = 0;
  for (size_t f = 0; f < frames.size(); ++f) {
    const RegionBox theirs = pipeline.run(frames[f].data());
    const bench::Mask& ours = bench::camera_frames().masks[f];
    int differing = 0;
    for (int p = 0; p < kFramePixels; ++p) differing += (pipeline.skin.data[p] != 0) != (ours[p] == 0x00) ? 1 : 0;
    mask_differs += static_cast<double>(differing) / kFramePixels;
    bench::Mask mask = ours;
    uint8_t cols[kFrameCols], rows[kFrameRows];
    const RegionBox mine = find_region_reference(mask.data(), cols, rows, 159, 119, kThreshold, kThreshold);
    boxes_differ += mine.left != theirs.left || mine.right != theirs.right || mine.top != theirs.top ||
                            mine.bottom != theirs.bottom
                        ? 1
                        : 0;
  }
  state.counters["mask_differs"] = mask_differs / static_cast<double>(frames.size());
  state.counters["boxes_differ"] = boxes_differ / static_cast<double>(frames.size());
  bench::finish(state);
}

}  // namespace

BENCHMARK(BM_SkinRegionOpenCv)->Name("SkinRegion/opencv");
