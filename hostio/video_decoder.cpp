/*
 * Decodes a video's pictures through FFmpeg and turns each into a camera frame with its time. open
 * sets up one State holding every library object of the input, picks the video stream, and fixes
 * the rotation and frame interval. next drives the decoder: it asks for a picture and, only when
 * none is ready, reads one more packet of the chosen stream. A Motion-JPEG packet already in the
 * camera's form skips the decoder; any other picture goes through convert, which crops, scales,
 * turns and encodes it. The times of all pictures share first_pts as their zero and last_t_us as
 * the previous time, and next returns false until open has succeeded.
 */
#include "hostio/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <span>

#include "hostio/av_error.h"
#include "hostio/camera_frames.h"

namespace tizo::io {

namespace {

// Scaling that gives the same bytes on every machine.
constexpr int kSwsFlags = SWS_BICUBIC | SWS_BITEXACT | SWS_ACCURATE_RND;

// Quarter turns clockwise that make the stored picture upright.
int quarter_turns(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // A missing display matrix, or one shorter than its nine 32-bit entries, means no rotation.
  if (matrix == nullptr || size < 9 * sizeof(int32_t)) return 0;
  // The matrix turns counter-clockwise by this angle to show the picture.
  const double degrees = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(degrees)) return 0;
  // Angles round to the nearest quarter and wrap into 0..3: -270 degrees gives lround -3, -3 % 4
  // is -3 in C++, and adding 4 gives one turn.
  const long turns = std::lround(degrees / 90.0) % 4;
  return static_cast<int>(turns < 0 ? turns + 4 : turns);
}

// Turns a width x height RGB picture by quarter turns clockwise.
std::vector<uint8_t> turn(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, int turns) {
  // With no turn, the input is returned as a copy.
  if (turns == 0) return rgb;
  std::vector<uint8_t> out(rgb.size());
  // An odd number of turns swaps the sides: a 160x120 picture turned once is 120x160.
  const uint32_t out_width = turns == 2 ? width : height;
  const uint32_t out_height = turns == 2 ? height : width;
  for (uint32_t y = 0; y < out_height; ++y) {
    for (uint32_t x = 0; x < out_width; ++x) {
      uint32_t sx = 0;
      uint32_t sy = 0;
      // One clockwise turn: output (0, 0) takes the source's bottom-left pixel (0, height - 1),
      // and output row y is source column y read upward.
      if (turns == 1) {
        sx = y;
        sy = height - 1 - x;
      } else if (turns == 2) {
        sx = width - 1 - x;
        sy = height - 1 - y;
      } else {
        sx = width - 1 - y;
        sy = x;
      }
      // Both offsets count bytes of packed rows, three per pixel with no padding.
      const size_t from = (static_cast<size_t>(sy) * width + sx) * 3;
      const size_t to = (static_cast<size_t>(y) * out_width + x) * 3;
      out[to] = rgb[from];
      out[to + 1] = rgb[from + 1];
      out[to + 2] = rgb[from + 2];
    }
  }
  return out;
}

}  // namespace

// The FFmpeg objects of one opened input, freed in the reverse of the order they are used.
struct VideoDecoder::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* picture = nullptr;
  SwsContext* to_rgb = nullptr;
  SwsContext* to_camera = nullptr;
  int stream = -1;
  int turns = 0;
  AVRational time_base{1, 1};
  // The first stamped picture's timestamp, the zero of every later time; unset until a stamped
  // picture arrives.
  int64_t first_pts = AV_NOPTS_VALUE;
  // The previous picture's time; -1 before any picture, so an unstamped first picture can be put
  // at 0.
  int64_t last_t_us = -1;
  // draining: the input has run out and a null packet asked the decoder for what it still holds;
  // ended: next returns false at once.
  bool draining = false;
  bool ended = false;
  // The whole picture in RGB, kept between pictures so its buffer is reused.
  std::vector<uint8_t> full_rgb;
  CameraFrameEncoder encoder;

  ~State() {
    sws_freeContext(to_camera);
    sws_freeContext(to_rgb);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() = default;

Result<bool> VideoDecoder::fail(std::string message) const {
  return failure<bool>(url_ + ": " + std::move(message));
}

Result<void> VideoDecoder::open(const std::string& url, const std::string& input_format,
                                const std::map<std::string, std::string>& options) {
  url_ = url;
  // Opening again replaces the State, freeing the previous input's objects.
  state_ = std::make_unique<State>();
  State& s = *state_;
  // The libraries' own notes (e.g. on deprecated pixel formats) are not the
  // user's business; failures come back as messages.
  av_log_set_level(AV_LOG_QUIET);
  const AVInputFormat* format = nullptr;
  if (!input_format.empty()) {
    // Device inputs are registered only when an input format is named; probing a file does not
    // need them.
    avdevice_register_all();
    format = av_find_input_format(input_format.c_str());
    if (format == nullptr) return failure<void>(url + ": this FFmpeg has no " + input_format + " input");
  }
  AVDictionary* dict = nullptr;
  // avformat_open_input takes out of dict the options it used and leaves the rest, so a demuxer
  // with no framerate option just ignores it; either way what remains is freed.
  for (const auto& [key, value] : options) av_dict_set(&dict, key.c_str(), value.c_str(), 0);
  int status = avformat_open_input(&s.format, url.c_str(), format, &dict);
  av_dict_free(&dict);
  if (status < 0) return failure<void>(url + ": cannot be opened as a video (" + av_error_text(status) + ")");
  status = avformat_find_stream_info(s.format, nullptr);
  if (status < 0) return failure<void>(url + ": cannot be read as a video (" + av_error_text(status) + ")");
  const AVCodec* codec = nullptr;
  s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  // Having no video stream and having one without a decoder give different messages, so the second
  // can name the codec.
  if (s.stream == AVERROR_STREAM_NOT_FOUND) return failure<void>(url + ": has no video stream");
  if (s.stream < 0 || codec == nullptr) {
    const AVCodecID id = s.stream >= 0 ? s.format->streams[s.stream]->codecpar->codec_id
                                       : AV_CODEC_ID_NONE;
    return failure<void>(url + ": its video codec (" + (id == AV_CODEC_ID_NONE ? "unknown" : avcodec_get_name(id)) +
                         ") cannot be decoded by this FFmpeg");
  }
  AVStream* stream = s.format->streams[s.stream];
  // Raw streams and images take their frame rate as an option rather than
  // from the input.
  untimed_ = s.format->priv_data != nullptr && av_opt_find(s.format->priv_data, "framerate", nullptr, 0, 0) != nullptr;
  s.codec = avcodec_alloc_context3(codec);
  if (s.codec == nullptr || avcodec_parameters_to_context(s.codec, stream->codecpar) < 0) {
    return failure<void>(url + ": cannot set up the " + codec->name + " decoder");
  }
  // One thread: frame threading may hand pictures over in another grouping,
  // and a seed must replay a run exactly.
  s.codec->thread_count = 1;
  s.codec->thread_type = 0;
  // Bit-exact decoding keeps the pictures' bytes the same on every machine.
  s.codec->flags |= AV_CODEC_FLAG_BITEXACT;
  status = avcodec_open2(s.codec, codec, nullptr);
  if (status < 0) {
    return failure<void>(url + ": cannot open the " + codec->name + " decoder (" + av_error_text(status) + ")");
  }
  s.packet = av_packet_alloc();
  s.picture = av_frame_alloc();
  s.time_base = stream->time_base;
  s.turns = quarter_turns(stream);
  // A 30000/1001 rate gives 1000000 x 1001 / 30000, rounded to 33367 us.
  const AVRational rate = av_guess_frame_rate(s.format, stream, nullptr);
  if (rate.num > 0 && rate.den > 0) frame_us_ = av_rescale(1'000'000, rate.den, rate.num);
  if (frame_us_ <= 0) frame_us_ = 40'000;
  return success();
}

Result<bool> VideoDecoder::next(DecodedFrame* frame) {
  // Before open, or once the end was seen, every call returns false without touching the decoder.
  if (state_ == nullptr || state_->ended) return success(false);
  State& s = *state_;
  // Each pass first asks for a picture and feeds a packet only when none is ready, so pictures
  // held in the decoder come out before more input is read.
  while (true) {
    int status = avcodec_receive_frame(s.codec, s.picture);
    if (status == 0) {
      const int64_t pts = s.picture->best_effort_timestamp;
      Result<bool> converted = convert(frame);
      if (converted.ok()) {
        // first_pts is taken only from a picture that converted, so a failed picture does not set
        // the zero.
        if (pts != AV_NOPTS_VALUE && s.first_pts == AV_NOPTS_VALUE) s.first_pts = pts;
        // With a 1/90000 time base, pts 93003 after a first pts of 90000 is 3003 ticks, 33367 us;
        // an unstamped picture follows the previous one by frame_us_.
        frame->t_us = pts != AV_NOPTS_VALUE
                          ? av_rescale_q(pts - s.first_pts, s.time_base, AVRational{1, 1'000'000})
                          : s.last_t_us + frame_us_;
        // An unstamped first picture starts at 0 rather than at -1 + frame_us_.
        if (s.last_t_us < 0 && pts == AV_NOPTS_VALUE) frame->t_us = 0;
        s.last_t_us = frame->t_us;
      }
      // The picture is released whether or not it converted, so the next receive starts on an
      // empty frame.
      av_frame_unref(s.picture);
      return converted;
    }
    if (status == AVERROR_EOF) {
      s.ended = true;
      return success(false);
    }
    if (status != AVERROR(EAGAIN)) return fail("decoding failed (" + av_error_text(status) + ")");
    // While draining, EAGAIN means no more pictures will come, so it ends the stream as
    // AVERROR_EOF would.
    if (s.draining) {
      s.ended = true;
      return success(false);
    }
    // The decoder wants more: the next packet of our stream.
    while (true) {
      status = av_read_frame(s.format, s.packet);
      // Any read failure, the file's end included, starts draining: the null packet makes the
      // decoder give up its held pictures and then AVERROR_EOF.
      if (status < 0) {
        s.draining = true;
        avcodec_send_packet(s.codec, nullptr);
        break;
      }
      if (s.packet->stream_index != s.stream) {
        av_packet_unref(s.packet);
        continue;
      }
      // A camera's own frame goes through as it came.
      if (s.codec->codec_id == AV_CODEC_ID_MJPEG &&
          is_camera_form({s.packet->data, static_cast<size_t>(s.packet->size)})) {
        // Such a packet never passes through the decoder, so its time comes from the packet's pts
        // or, without one, its dts.
        const int64_t pts = s.packet->pts != AV_NOPTS_VALUE ? s.packet->pts : s.packet->dts;
        if (pts != AV_NOPTS_VALUE && s.first_pts == AV_NOPTS_VALUE) s.first_pts = pts;
        frame->jpeg.assign(s.packet->data, s.packet->data + s.packet->size);
        frame->t_us = pts != AV_NOPTS_VALUE
                          ? av_rescale_q(pts - s.first_pts, s.time_base, AVRational{1, 1'000'000})
                          : (s.last_t_us < 0 ? 0 : s.last_t_us + frame_us_);
        s.last_t_us = frame->t_us;
        av_packet_unref(s.packet);
        return success(true);
      }
      status = avcodec_send_packet(s.codec, s.packet);
      av_packet_unref(s.packet);
      if (status < 0 && status != AVERROR(EAGAIN)) {
        return fail("decoding failed (" + av_error_text(status) + ")");
      }
      // One packet fed: back to the outer loop to ask for a picture.
      break;
    }
  }
}

Result<bool> VideoDecoder::convert(DecodedFrame* frame) {
  State& s = *state_;
  const AVFrame* p = s.picture;
  if (p->width <= 0 || p->height <= 0) return fail("a picture without a size");
  // The whole picture in RGB first, so that the crop is a plain offset.
  s.to_rgb = sws_getCachedContext(s.to_rgb, p->width, p->height, static_cast<AVPixelFormat>(p->format), p->width,
                                  p->height, AV_PIX_FMT_RGB24, kSwsFlags, nullptr, nullptr, nullptr);
  if (s.to_rgb == nullptr) return fail("its pixel format cannot be converted");
  // The RGB rows are packed, three bytes a pixel, so the crop starts at y0 x stride + x0 x 3.
  const int full_stride = p->width * 3;
  s.full_rgb.resize(static_cast<size_t>(full_stride) * static_cast<size_t>(p->height));
  uint8_t* full[4] = {s.full_rgb.data(), nullptr, nullptr, nullptr};
  int full_strides[4] = {full_stride, 0, 0, 0};
  sws_scale(s.to_rgb, p->data, p->linesize, 0, p->height, full, full_strides);

  // The 4:3 crop is taken of the upright picture; with a quarter turn the
  // stored picture's crop is 3:4.
  const bool sideways = s.turns % 2 == 1;
  const int64_t shown_w = sideways ? p->height : p->width;
  const int64_t shown_h = sideways ? p->width : p->height;
  int64_t crop_w = shown_w;
  int64_t crop_h = shown_h;
  // An upright 1920x1080 picture is wider than 4:3, so crop_w = 1080 x 4 / 3 = 1440; a 640x480
  // picture is kept whole.
  if (shown_w * 3 > shown_h * 4) {
    crop_w = std::max<int64_t>(1, shown_h * 4 / 3);
  } else {
    crop_h = std::max<int64_t>(1, shown_w * 3 / 4);
  }
  // The crop maps back to the stored picture: stored 1920x1080 with one turn is shown 1080x1920,
  // cropped 1080x810, so the stored crop is 810 wide, 1080 high, at x0 = 555, y0 = 0.
  const int src_w = static_cast<int>(sideways ? crop_h : crop_w);
  const int src_h = static_cast<int>(sideways ? crop_w : crop_h);
  const int x0 = (p->width - src_w) / 2;
  const int y0 = (p->height - src_h) / 2;
  // Scaled in the stored orientation, so that the turn afterwards gives kCameraWidth x
  // kCameraHeight.
  const int out_w = static_cast<int>(sideways ? kCameraHeight : kCameraWidth);
  const int out_h = static_cast<int>(sideways ? kCameraWidth : kCameraHeight);
  s.to_camera = sws_getCachedContext(s.to_camera, src_w, src_h, AV_PIX_FMT_RGB24, out_w, out_h, AV_PIX_FMT_RGB24,
                                     kSwsFlags, nullptr, nullptr, nullptr);
  if (s.to_camera == nullptr) return fail("the picture cannot be scaled");
  std::vector<uint8_t> small(static_cast<size_t>(out_w) * static_cast<size_t>(out_h) * 3);
  const uint8_t* crop[4] = {s.full_rgb.data() + static_cast<size_t>(y0) * full_stride + static_cast<size_t>(x0) * 3,
                            nullptr, nullptr, nullptr};
  uint8_t* out[4] = {small.data(), nullptr, nullptr, nullptr};
  int out_strides[4] = {out_w * 3, 0, 0, 0};
  // The crop is read with the full picture's stride, so the scaler steps over the columns outside
  // it.
  sws_scale(s.to_camera, crop, full_strides, 0, src_h, out, out_strides);
  // Turning after scaling works on the small picture only.
  const std::vector<uint8_t> upright = turn(small, static_cast<uint32_t>(out_w), static_cast<uint32_t>(out_h), s.turns);
  // One encoder, kept in State, encodes every picture of the input.
  Result<std::vector<uint8_t>> encoded = s.encoder.encode(upright);
  if (!encoded.ok()) return fail(encoded.error);
  frame->jpeg = std::move(*encoded.value);
  return success(true);
}

}  // namespace tizo::io
