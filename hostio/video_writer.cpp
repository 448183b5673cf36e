/*
 * Encodes RGB pictures into a video file through FFmpeg. open picks the muxer and encoder from the
 * lower-cased extension, opens the encoder, creates the file and writes its header. write scales
 * each picture into one reused YUV 4:2:0 frame, stamps it with the number of pictures before it,
 * and hands it to encode, which moves every ready packet into the file. finish flushes the encoder
 * with a null frame, writes the trailer and closes the file. State holds the library objects plus
 * the header_written and finished flags, which bound the time in which write is accepted.
 */
#include "hostio/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "hostio/av_error.h"

namespace tizo::io {

// The FFmpeg objects of one output file; header_written and finished tell which closing steps are
// still due.
struct VideoWriter::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* picture = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  bool header_written = false;
  bool finished = false;

  ~State() {
    // A file whose header went out but which was never finished gets its trailer here without
    // draining the encoder, so pictures the encoder still holds are not written.
    if (header_written && !finished) av_write_trailer(format);
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&codec);
    // The file's I/O context exists only once avio_open has succeeded.
    if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
    avformat_free_context(format);
  }
};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;

Result<void> VideoWriter::open(const std::string& path, uint32_t width, uint32_t height, uint32_t scale, uint32_t fps) {
  path_ = path;
  // Lower-cased, so "clip.MP4" also chooses H.264.
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const char* muxer = nullptr;
  const char* encoder_name = nullptr;
  if (ext == ".mp4") {
    muxer = "mp4";
    encoder_name = "libx264";
  } else if (ext == ".webm") {
    muxer = "webm";
    encoder_name = "libvpx-vp9";
  } else {
    return failure<void>(path + ": the video's name must end in .mp4 (H.264) or .webm (VP9)");
  }
  av_log_set_level(AV_LOG_QUIET);
  // State is made only after the extension check, so a rejected name makes no State.
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.width = width;
  s.height = height;
  const AVCodec* encoder = avcodec_find_encoder_by_name(encoder_name);
  if (encoder == nullptr) return failure<void>(path + ": this FFmpeg has no " + encoder_name + " encoder");
  int status = avformat_alloc_output_context2(&s.format, nullptr, muxer, path.c_str());
  if (status < 0 || s.format == nullptr) return failure<void>(path + ": cannot make a " + muxer + " file");
  // No library versions or creation times in the file: the same run gives
  // the same bytes.
  s.format->flags |= AVFMT_FLAG_BITEXACT;
  s.stream = avformat_new_stream(s.format, nullptr);
  s.codec = avcodec_alloc_context3(encoder);
  if (s.stream == nullptr || s.codec == nullptr) return failure<void>(path + ": out of memory");
  // The encoded size is the picture's times scale: 480x272 at scale 2 is 960x544.
  s.codec->width = static_cast<int>(width * scale);
  s.codec->height = static_cast<int>(height * scale);
  s.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // With a time base of 1/fps a timestamp counts pictures: at 30 fps picture 45 is at 1.5 s.
  s.codec->time_base = AVRational{1, static_cast<int>(fps)};
  s.codec->framerate = AVRational{static_cast<int>(fps), 1};
  // A key frame at least every two seconds of pictures.
  s.codec->gop_size = static_cast<int>(fps) * 2;
  s.codec->thread_count = 1;
  s.codec->flags |= AV_CODEC_FLAG_BITEXACT;
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (ext == ".mp4") {
    av_dict_set(&options, "preset", "medium", 0);
    av_dict_set(&options, "crf", "20", 0);
  } else {
    av_dict_set(&options, "deadline", "good", 0);
    av_dict_set(&options, "cpu-used", "4", 0);
    av_dict_set(&options, "crf", "32", 0);
    // With b at 0, crf makes libvpx-vp9 encode at constant quality; row-mt 0 keeps it to one
    // thread.
    av_dict_set(&options, "b", "0", 0);
    av_dict_set(&options, "row-mt", "0", 0);
  }
  status = avcodec_open2(s.codec, encoder, &options);
  av_dict_free(&options);
  if (status < 0) {
    return failure<void>(path + ": cannot open the " + encoder_name + " encoder (" + av_error_text(status) + ")");
  }
  // Parameters are copied from the opened encoder, which has filled in what the muxer needs, such
  // as a global header.
  avcodec_parameters_from_context(s.stream->codecpar, s.codec);
  s.stream->time_base = s.codec->time_base;
  // The file is created only after the encoder opened, so an encoder failure leaves no file
  // behind.
  status = avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (status < 0) return failure<void>(path + ": cannot be written (" + av_error_text(status) + ")");
  status = avformat_write_header(s.format, nullptr);
  if (status < 0) return failure<void>(path + ": cannot write the video's header (" + av_error_text(status) + ")");
  s.header_written = true;
  s.picture = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (s.picture == nullptr || s.packet == nullptr) return failure<void>(path + ": out of memory");
  // One frame buffer serves every picture.
  s.picture->format = s.codec->pix_fmt;
  s.picture->width = s.codec->width;
  s.picture->height = s.codec->height;
  if (av_frame_get_buffer(s.picture, 0) < 0) return failure<void>(path + ": out of memory");
  // Nearest-neighbour scaling keeps the screen's pixels sharp at any factor.
  s.scaler = sws_getContext(static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_RGB24, s.codec->width,
                            s.codec->height, AV_PIX_FMT_YUV420P, SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND,
                            nullptr, nullptr, nullptr);
  if (s.scaler == nullptr) return failure<void>(path + ": cannot convert the pictures");
  return success();
}

Result<void> VideoWriter::encode(bool flush) {
  State& s = *state_;
  // A null frame asks the encoder to give up everything it still holds.
  int status = avcodec_send_frame(s.codec, flush ? nullptr : s.picture);
  if (status < 0) return failure<void>(path_ + ": encoding failed (" + av_error_text(status) + ")");
  while (true) {
    status = avcodec_receive_packet(s.codec, s.packet);
    // EAGAIN: the encoder wants more pictures; AVERROR_EOF: after a flush, it has nothing left.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return success();
    if (status < 0) return failure<void>(path_ + ": encoding failed (" + av_error_text(status) + ")");
    // Writing the header may change the stream's time base, so packets are converted from the
    // encoder's.
    av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
    s.packet->stream_index = s.stream->index;
    status = av_interleaved_write_frame(s.format, s.packet);
    if (status < 0) return failure<void>(path_ + ": write failed (" + av_error_text(status) + ")");
  }
}

Result<void> VideoWriter::write(std::span<const uint8_t> rgb) {
  if (state_ == nullptr || !state_->header_written || state_->finished) return failure<void>(path_ + ": not open");
  State& s = *state_;
  if (rgb.size() != static_cast<size_t>(s.width) * s.height * 3) {
    return failure<void>(path_ + ": a picture of the wrong size");
  }
  // The encoder may still hold the previous picture's buffer; this gives the frame its own buffer
  // before it is overwritten.
  if (av_frame_make_writable(s.picture) < 0) return failure<void>(path_ + ": out of memory");
  const uint8_t* in[4] = {rgb.data(), nullptr, nullptr, nullptr};
  const int in_strides[4] = {static_cast<int>(s.width * 3), 0, 0, 0};
  sws_scale(s.scaler, in, in_strides, 0, static_cast<int>(s.height), s.picture->data, s.picture->linesize);
  // The first picture has timestamp 0, the next 1, and so on.
  s.picture->pts = static_cast<int64_t>(frames_);
  ++frames_;
  return encode(false);
}

Result<void> VideoWriter::finish() {
  // Calling it again, or on a writer that never opened, does nothing and succeeds.
  if (state_ == nullptr || !state_->header_written || state_->finished) return success();
  State& s = *state_;
  Result<void> finished = encode(true);
  // Marked finished before the trailer, so the destructor never writes a second one, even after a
  // failed flush.
  s.finished = true;
  const int status = av_write_trailer(s.format);
  // The first failure is the one reported; later steps still run to close the file.
  if (finished.ok() && status < 0) {
    finished = failure<void>(path_ + ": cannot finish the file (" + av_error_text(status) + ")");
  }
  if (avio_closep(&s.format->pb) < 0 && finished.ok()) finished = failure<void>(path_ + ": write failed");
  return finished;
}

}  // namespace tizo::io
