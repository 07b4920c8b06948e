// Audio resampling used by application recording and the transcoder: converts
// interleaved samples between channel counts, rates and FFmpeg sample formats.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ReSampleContext ReSampleContext;

// A resampler from (input_channels, input_rate, sample_fmt_in) to
// (output_channels, output_rate, sample_fmt_out); formats are FFmpeg sample
// format names ("s16", "flt", ...). Null on failure.
ReSampleContext* zq_audio_resample_init(int output_channels, int input_channels, int output_rate,
                                        int input_rate, const char* sample_fmt_out,
                                        const char* sample_fmt_in);

// Converts nb_samples input samples per channel; returns the output samples per
// channel, or a negative number on failure. `output` must hold
// zq_audio_resample_max_out(s, nb_samples) samples per channel.
int zq_audio_resample(ReSampleContext* s, short* output, short* input, int nb_samples);

// The most output samples per channel one call with nb_samples inputs can give.
int zq_audio_resample_max_out(ReSampleContext* s, int nb_samples);

// Frees the resampler; null is ignored.
void zq_audio_resample_close(ReSampleContext* s);

// Bits per sample of the named FFmpeg sample format; 0 for null, empty or unknown.
int zq_get_bits_per_sample_format_bystr(const char* name);

#ifdef __cplusplus
}
#endif
