// libswresample backend of audio_resample.h.
#include "audio_resample.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <new>

// Owns swr. A context is created only after swr_init succeeded, so the functions below need to
// check only the context pointer itself.
struct ReSampleContext {
  SwrContext* swr = nullptr;
  int inChannels = 0;
  int outChannels = 0;
  AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
  AVSampleFormat outFormat = AV_SAMPLE_FMT_NONE;
};

// The caller owns the result and releases it with zq_audio_resample_close. Each failure path frees
// what was built so far and returns null.
extern "C" ReSampleContext* zq_audio_resample_init(int output_channels, int input_channels,
                                                   int output_rate, int input_rate,
                                                   const char* sample_fmt_out,
                                                   const char* sample_fmt_in) {
  if (!sample_fmt_out || !sample_fmt_in || output_channels <= 0 || input_channels <= 0 ||
      output_rate <= 0 || input_rate <= 0)
    return nullptr;
  const AVSampleFormat outFormat = av_get_sample_fmt(sample_fmt_out);
  const AVSampleFormat inFormat = av_get_sample_fmt(sample_fmt_in);
  // Interleaved buffers only: the callers hand one contiguous block per call.
  if (outFormat == AV_SAMPLE_FMT_NONE || inFormat == AV_SAMPLE_FMT_NONE ||
      av_sample_fmt_is_planar(outFormat) || av_sample_fmt_is_planar(inFormat))
    return nullptr;

  AVChannelLayout outLayout, inLayout;
  av_channel_layout_default(&outLayout, output_channels);
  av_channel_layout_default(&inLayout, input_channels);
  SwrContext* swr = nullptr;
  int rc = swr_alloc_set_opts2(&swr, &outLayout, outFormat, output_rate, &inLayout, inFormat,
                               input_rate, 0, nullptr);
  // The resampler keeps its own copies of the layouts, so both locals are released here, before
  // the result is checked, which covers success and failure alike.
  av_channel_layout_uninit(&outLayout);
  av_channel_layout_uninit(&inLayout);
  if (rc < 0 || !swr) return nullptr;
  // Filter length 16, 2^10 phases, no linear interpolation, cutoff 0.8.
  av_opt_set_int(swr, "filter_size", 16, 0);
  av_opt_set_int(swr, "phase_shift", 10, 0);
  av_opt_set_int(swr, "linear_interp", 0, 0);
  av_opt_set_double(swr, "cutoff", 0.8, 0);
  // The options above must be set before this call, since initialisation builds the filter from
  // them.
  if (swr_init(swr) < 0) {
    swr_free(&swr);
    return nullptr;
  }
  // The non-throwing form turns lack of memory into a null result, so no exception leaves a
  // function with C linkage.
  auto* ctx = new (std::nothrow) ReSampleContext;
  if (!ctx) {
    swr_free(&swr);
    return nullptr;
  }
  ctx->swr = swr;
  ctx->inChannels = input_channels;
  ctx->outChannels = output_channels;
  ctx->inFormat = inFormat;
  ctx->outFormat = outFormat;
  return ctx;
}

// The bound includes input still buffered from earlier calls, so it can differ between calls with
// the same nb_samples. Ask again before each conversion.
extern "C" int zq_audio_resample_max_out(ReSampleContext* s, int nb_samples) {
  if (!s || nb_samples < 0) return 0;
  const int n = swr_get_out_samples(s->swr, nb_samples);
  return n < 0 ? 0 : n;
}

// The short pointers are only addresses: the real sample layout is the one named at init. The
// output size is not passed in, so the capacity is recomputed here and the caller's buffer must be
// at least that large. A null input is accepted only with a count of zero.
extern "C" int zq_audio_resample(ReSampleContext* s, short* output, short* input, int nb_samples) {
  if (!s || !output || (!input && nb_samples > 0) || nb_samples < 0) return -1;
  const int capacity = zq_audio_resample_max_out(s, nb_samples);
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(output)};
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(input)};
  return swr_convert(s->swr, out, capacity, in, nb_samples);
}

extern "C" void zq_audio_resample_close(ReSampleContext* s) {
  if (!s) return;
  swr_free(&s->swr);
  delete s;
}

// Planar names work here although init refuses them: "s16" gives 2 * 8 = 16 and "fltp" gives 4 * 8
// = 32.
extern "C" int zq_get_bits_per_sample_format_bystr(const char* name) {
  if (!name || !*name) return 0;
  const AVSampleFormat fmt = av_get_sample_fmt(name);
  if (fmt == AV_SAMPLE_FMT_NONE) return 0;
  return av_get_bytes_per_sample(fmt) * 8;
}
