// AudioDecoder over libavformat, libavcodec and libswresample.
#include "AudioDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>

#include <algorithm>

namespace earmark {

// Owns the FFmpeg objects. The free functions in the destructor accept null, so open can fail at
// any step and leave a partly filled Impl to clean up after itself.
struct AudioDecoder::Impl {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  int outRate = 0;
  int outChannels = 0;
  int64_t position = 0;    // output frames: file position of the next frame handed out
  int64_t dropUntil = -1;  // after a seek: output frames before this are dropped
  bool flushed = false;    // the decoder was sent the end of the stream
  bool ended = false;

  ~Impl() {
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  // Builds the converter from the codec context's current input format to interleaved float.
  // Freeing the old one first also discards the samples it held, which seek relies on.
  bool setUpResampler(std::string* error) {
    swr_free(&swr);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, outChannels);
    AVChannelLayout inLayout;
    // An unspecified layout carries only a channel count, so the default layout for that count
    // stands in.
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&inLayout, codec->ch_layout.nb_channels);
    else
      av_channel_layout_copy(&inLayout, &codec->ch_layout);
    int err = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &inLayout,
                                  codec->sample_fmt, codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (err < 0 || swr_init(swr) < 0) {
      if (error) *error = "The audio of the file cannot be converted.";
      return false;
    }
    return true;
  }

  // Frames of `frame` converted and appended; honours dropUntil.
  void convert(std::vector<float>& samples) {
    // The codec context doubles as the record of the format the resampler was built for, so it is
    // updated before the rebuild.
    if (frame->ch_layout.nb_channels != codec->ch_layout.nb_channels ||
        frame->sample_rate != codec->sample_rate || frame->format != codec->sample_fmt) {
      // A stream that changes its format mid-way: follow it.
      codec->ch_layout.nb_channels = frame->ch_layout.nb_channels;
      av_channel_layout_uninit(&codec->ch_layout);
      av_channel_layout_copy(&codec->ch_layout, &frame->ch_layout);
      codec->sample_rate = frame->sample_rate;
      codec->sample_fmt = static_cast<AVSampleFormat>(frame->format);
      if (!setUpResampler(nullptr)) return;
    }
    // This is an upper bound that includes samples held back earlier; the vector grows to it and
    // is then cut to what was really written.
    const int room = swr_get_out_samples(swr, frame->nb_samples);
    if (room <= 0) return;
    const size_t base = samples.size();
    samples.resize(base + static_cast<size_t>(room) * static_cast<size_t>(outChannels));
    uint8_t* out = reinterpret_cast<uint8_t*>(samples.data() + base);
    const int got = swr_convert(swr, &out, room, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    samples.resize(base + static_cast<size_t>(std::max(got, 0)) * static_cast<size_t>(outChannels));
    if (got <= 0) return;
    if (dropUntil >= 0) {
      // With a target of 48000, a position of 47000 and 1024 frames converted, 1000 are dropped
      // and 24 kept, and the position ends at 48024.
      const int64_t drop = std::min<int64_t>(got, std::max<int64_t>(0, dropUntil - position));
      if (drop > 0) {
        samples.erase(
            samples.begin() + static_cast<long>(base),
            samples.begin() + static_cast<long>(base + static_cast<size_t>(drop) * outChannels));
        position += drop;
      }
      // A block dropped whole leaves the target set, so dropping goes on with the next block.
      if (drop < got) dropUntil = -1;
      position += got - drop;
    } else {
      position += got;
    }
  }

  // The output frame of a decoded frame's time stamp, or -1.
  int64_t frameStart() const {
    const int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return -1;
    const AVStream* st = format->streams[stream];
    // Time stamps may not begin at zero, so the stream's start is taken off. With a 1/90000 time
    // base, a start of 9000 and a stamp of 99000, the result is 1 second, or frame 48000 at 48000
    // Hz.
    int64_t t = ts - (st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time);
    return av_rescale_q(t, st->time_base, AVRational{1, outRate});
  }
};

std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::string& path, Output output,
                                                 std::string* error) {
  auto fail = [error](const char* why) -> std::unique_ptr<AudioDecoder> {
    if (error) *error = why;
    return nullptr;
  };
  struct stat st {};
  if (path.empty() || path.find("://") != std::string::npos || ::stat(path.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return fail("The path does not name a local file.");
  auto impl = std::make_unique<Impl>();
  AVDictionary* options = nullptr;
  // The whitelist also covers what a demuxer opens by itself, such as files named in a playlist.
  // The "file:" prefix keeps a name with a colon from being read as a protocol.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + path;
  int err = avformat_open_input(&impl->format, url.c_str(), nullptr, &options);
  // The open call leaves the entries it did not use in the dictionary, so it is freed on success
  // and failure alike.
  av_dict_free(&options);
  if (err < 0) return fail("The file cannot be opened.");
  if (avformat_find_stream_info(impl->format, nullptr) < 0) return fail("The file cannot be read.");
  const AVCodec* decoder = nullptr;
  impl->stream = av_find_best_stream(impl->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (impl->stream < 0 || !decoder) return fail("The file has no audio that can be decoded.");
  impl->codec = avcodec_alloc_context3(decoder);
  if (!impl->codec ||
      avcodec_parameters_to_context(impl->codec, impl->format->streams[impl->stream]->codecpar) <
          0 ||
      avcodec_open2(impl->codec, decoder, nullptr) < 0)
    return fail("The audio decoder cannot be opened.");
  // Lets the demuxer skip the packets of the other streams.
  for (unsigned i = 0; i < impl->format->nb_streams; ++i)
    if (static_cast<int>(i) != impl->stream) impl->format->streams[i]->discard = AVDISCARD_ALL;
  impl->outRate = output.sampleRate > 0 ? output.sampleRate : impl->codec->sample_rate;
  impl->outChannels = output.channels > 0 ? output.channels : impl->codec->ch_layout.nb_channels;
  if (impl->outRate <= 0 || impl->outChannels <= 0)
    return fail("The audio format of the file is unknown.");
  if (!impl->setUpResampler(error)) return nullptr;
  impl->packet = av_packet_alloc();
  impl->frame = av_frame_alloc();
  if (!impl->packet || !impl->frame) return fail("Out of memory.");
  // The constructor is private, which make_unique could not reach.
  return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(impl)));
}

AudioDecoder::AudioDecoder(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
// Defined here because deleting Impl needs its complete type.
AudioDecoder::~AudioDecoder() = default;

int AudioDecoder::sampleRate() const { return m->outRate; }
int AudioDecoder::channels() const { return m->outChannels; }
int64_t AudioDecoder::positionFrames() const { return m->position; }

int64_t AudioDecoder::durationMs() const {
  const AVStream* st = m->format->streams[m->stream];
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
    return av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
  // The container's duration is in microseconds, unlike the stream's, which is in its own time
  // base.
  if (m->format->duration != AV_NOPTS_VALUE && m->format->duration > 0)
    return m->format->duration / 1000;
  return 0;
}

// Asks the decoder for a frame first and feeds it a packet only when it wants more input. The loop
// repeats until samples were added, since a frame may yield none when the resampler holds them
// back or a seek drops them.
bool AudioDecoder::read(std::vector<float>& samples) {
  const size_t before = samples.size();
  while (samples.size() == before) {
    if (m->ended) return false;
    int err = avcodec_receive_frame(m->codec, m->frame);
    if (err == 0) {
      if (m->dropUntil >= 0) {
        // After a seek the demuxer may land before the target: place the
        // frame by its time stamp so the drop counts from where it starts.
        const int64_t start = m->frameStart();
        // A frame without a time stamp keeps the position that seek set to the target, so nothing
        // of it is dropped.
        if (start >= 0) m->position = start;
      }
      m->convert(samples);
      av_frame_unref(m->frame);
      continue;
    }
    if (err == AVERROR_EOF) {
      // Whatever the resampler still holds.
      const int room = swr_get_out_samples(m->swr, 0);
      if (room > 0) {
        const size_t base = samples.size();
        samples.resize(base + static_cast<size_t>(room) * static_cast<size_t>(m->outChannels));
        uint8_t* out = reinterpret_cast<uint8_t*>(samples.data() + base);
        // Null input drains the resampler's tail. These samples still return true; the next call
        // returns false through `ended`.
        const int got = swr_convert(m->swr, &out, room, nullptr, 0);
        samples.resize(base +
                       static_cast<size_t>(std::max(got, 0)) * static_cast<size_t>(m->outChannels));
        if (got > 0) m->position += got;
      }
      m->ended = true;
      return samples.size() != before;
    }
    if (err != AVERROR(EAGAIN)) {
      m->ended = true;
      return samples.size() != before;
    }
    // The decoder wants input after its end was signalled: there is none left, so decoding stops
    // here instead of looping.
    if (m->flushed) {
      m->ended = true;
      continue;
    }
    err = av_read_frame(m->format, m->packet);
    if (err < 0) {
      // A read error is treated like the end of the file. The null packet starts draining, so
      // frames the decoder still holds come out before EOF.
      avcodec_send_packet(m->codec, nullptr);
      m->flushed = true;
      continue;
    }
    // Packets of other streams can still turn up and are passed over. The unref below is needed
    // for both kinds, as the packet is reused.
    if (m->packet->stream_index == m->stream) avcodec_send_packet(m->codec, m->packet);
    av_packet_unref(m->packet);
  }
  return true;
}

bool AudioDecoder::seek(int64_t ms) {
  if (ms < 0) ms = 0;
  const AVStream* st = m->format->streams[m->stream];
  // At a 1/44100 time base, 1500 ms becomes 66150, to which the stream's start is added, the
  // reverse of frameStart.
  int64_t ts = av_rescale_q(ms, AVRational{1, 1000}, st->time_base);
  if (st->start_time != AV_NOPTS_VALUE) ts += st->start_time;
  // Landing at or before the target leaves only surplus frames to drop. The fallback names no
  // stream, so its time is in microseconds.
  if (av_seek_frame(m->format, m->stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(m->format, -1, ms * 1000, AVSEEK_FLAG_BACKWARD) < 0)
    return false;
  // Clears frames from the old position and ends draining, so a seek also works after the end was
  // reached.
  avcodec_flush_buffers(m->codec);
  if (!m->setUpResampler(nullptr)) return false;
  m->flushed = false;
  m->ended = false;
  // For 1500 ms at 48000 Hz this is frame 72000. It is in output frames, the unit convert counts
  // in, and positionFrames reports it at once.
  m->dropUntil = av_rescale(ms, m->outRate, 1000);
  m->position = m->dropUntil;
  return true;
}

}  // namespace earmark
