// The shipped profile files against this FFmpeg: every format's extension
// names a muxer, every profile lies inside its set's parameter space and
// encodes a real file that decodes back, and every combination of the
// parameter space opens its encoder.
#include "Tool.h"
#include "mediaprofile_files.h"
#include "test_env.h"
#include "wide_text.h"
#include "zqmediaprofiles.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using earmark::test::appDir;
using earmark::test::caseDir;

namespace {

// FFmpeg and the test messages take char strings, while the profile model holds wide ones.
std::string N(const std::wstring& w) { return to_narrow(w); }

// "64000,128000" gives two items and an empty list gives none. Items are not trimmed, so a space
// after a comma would stay part of the number's text.
std::vector<std::string> splitList(const std::wstring& list) {
  std::vector<std::string> out;
  std::stringstream in(N(list));
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

// The encoder program maps "m4r" to the MP4 family; every other extension is
// FFmpeg's own.
const AVOutputFormat* muxerFor(const std::string& ext) {
  // av_guess_format goes by the file name's extension, so a made-up name is enough. It returns
  // null when no muxer claims the extension.
  std::string name = "x." + (ext == "m4r" ? std::string("m4a") : ext);
  return av_guess_format(nullptr, name.c_str(), nullptr);
}

// The set sits behind a unique_ptr, so its address stays the same when the entry is moved into or
// within a vector. The parallel test relies on this when it hands out raw pointers.
struct Shipped {
  std::string file;
  std::unique_ptr<zq_mediaprofileset> set;
  bool appRecording;
};

// A file that fails to load is reported but still added, so the result has one entry per row of
// the table. The fatal ASSERT macros cannot be used in a function that returns a value.
std::vector<Shipped> loadShipped() {
  std::vector<Shipped> out;
  for (size_t i = 0; i < zq_profile_file_count; ++i) {
    Shipped s{N(zq_profile_files[i].file), std::make_unique<zq_mediaprofileset>(),
              zq_profile_files[i].app_recording};
    std::wstring path = to_wide(appDir() + "/mediaprofiles/" + s.file);
    EXPECT_TRUE(s.set->load(path.c_str())) << s.file;
    out.push_back(std::move(s));
  }
  return out;
}

// Frees the context on every way out of a scope, including early returns. A context that was never
// allocated is fine, since avcodec_free_context accepts a null one.
struct CodecContext {
  AVCodecContext* ctx = nullptr;
  ~CodecContext() { avcodec_free_context(&ctx); }
};

// Opens `encoder` for rate/channels/bitrate; returns an error text or "".
std::string openEncoder(const AVCodec* encoder, int rate, int channels, int64_t bitrate,
                        CodecContext& c) {
  // Stored in the caller's object before anything else can fail, so the context is released there
  // even when opening does not succeed.
  c.ctx = avcodec_alloc_context3(encoder);
  if (!c.ctx) return "no context";
  c.ctx->sample_rate = rate;
  av_channel_layout_default(&c.ctx->ch_layout, channels);
  c.ctx->bit_rate = bitrate;
  // The first format an encoder lists is one it accepts; 16-bit is used when it lists none.
  c.ctx->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  // One tick per sample, which lets encodeOneSecond use plain sample counts as timestamps.
  c.ctx->time_base = AVRational{1, rate};
  // Containers such as MP4 and Matroska keep codec setup data in their header, not in the packets.
  // The flag has an effect only if set before opening.
  c.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int err = avcodec_open2(c.ctx, encoder, nullptr);
  if (err < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(err, text, sizeof text);
    return text;
  }
  return "";
}

// Writes a 440 Hz sine at half amplitude. The start position counts samples from the beginning of
// the file, so the wave runs on smoothly from one frame to the next.
void fillTone(AVFrame* frame, int64_t start) {
  auto fmt = static_cast<AVSampleFormat>(frame->format);
  int channels = frame->ch_layout.nb_channels;
  bool planar = av_sample_fmt_is_planar(fmt);
  for (int i = 0; i < frame->nb_samples; ++i) {
    double v =
        0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(start + i) / frame->sample_rate);
    for (int ch = 0; ch < channels; ++ch) {
      // Planar audio has one buffer per channel, indexed by sample. Interleaved audio has a single
      // buffer, where sample 3 of the second stereo channel sits at 3 * 2 + 1 = 7.
      int plane = planar ? ch : 0;
      int index = planar ? i : i * channels + ch;
      // extended_data reaches every plane, even with more channels than the fixed data array has
      // room for.
      uint8_t* base = frame->extended_data[plane];
      // Mapping to the packed format lets planar and interleaved variants share a case; the index
      // above already accounts for the layout.
      switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_U8:
          // Unsigned samples have silence at 128, so the peak of 0.5 becomes 128 + 63.5, stored as
          // 191.
          base[index] = static_cast<uint8_t>(128 + v * 127);
          break;
        case AV_SAMPLE_FMT_S16:
          reinterpret_cast<int16_t*>(base)[index] = static_cast<int16_t>(v * 32767);
          break;
        case AV_SAMPLE_FMT_S32:
          reinterpret_cast<int32_t*>(base)[index] = static_cast<int32_t>(v * 2147483647.0);
          break;
        case AV_SAMPLE_FMT_FLT:
          reinterpret_cast<float*>(base)[index] = static_cast<float>(v);
          break;
        case AV_SAMPLE_FMT_DBL:
          reinterpret_cast<double*>(base)[index] = v;
          break;
        default:
          break;
      }
    }
  }
}

// Encodes one second into `path` with the set's muxer, then decodes the file
// and returns the number of samples per channel found; -1 and `error` on failure.
int64_t encodeOneSecond(const std::string& path, const AVOutputFormat* muxer,
                        const AVCodec* encoder, int rate, int channels, int64_t bitrate,
                        std::string& error) {
  CodecContext enc;
  error = openEncoder(encoder, rate, channels, bitrate, enc);
  if (!error.empty()) return -1;
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, muxer, nullptr, path.c_str()) < 0) {
    error = "no output context";
    return -1;
  }
  AVStream* st = avformat_new_stream(oc, nullptr);
  // Copied only after the encoder is open, because opening fills in the setup data that the
  // container header needs.
  avcodec_parameters_from_context(st->codecpar, enc.ctx);
  // This is only a request. Writing the header may choose another time base, which is why drain
  // converts timestamps.
  st->time_base = enc.ctx->time_base;
  bool ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
            avformat_write_header(oc, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  // A frame size of 0 means that the encoder takes any number of samples, as PCM does, so a handy
  // size is chosen.
  int frameSize = enc.ctx->frame_size > 0 ? enc.ctx->frame_size : 1024;
  // Takes packets until the encoder wants more input or has finished; both are negative results
  // and end the loop. A write error clears ok, which stops the encoding loop.
  auto drain = [&]() {
    while (avcodec_receive_packet(enc.ctx, pkt) >= 0) {
      // If the muxer counts in milliseconds, sample 44100 at 44.1 kHz becomes 1000. Without this
      // the file would have the wrong duration.
      av_packet_rescale_ts(pkt, enc.ctx->time_base, st->time_base);
      pkt->stream_index = st->index;
      // The call takes over the packet's data and leaves the packet blank, so the same one can be
      // filled again.
      if (av_interleaved_write_frame(oc, pkt) < 0) ok = false;
    }
  };
  // Only whole frames are sent, so the last may run past one second: 1152-sample frames at 44100
  // Hz take 39 rounds and give 44928 samples.
  for (int64_t done = 0; ok && done < rate; done += frameSize) {
    // The encoder may still hold the previous buffer, so each round gets a new one. Unref also
    // clears the description, which must be set again before av_frame_get_buffer can work out the
    // size.
    av_frame_unref(frame);
    frame->format = enc.ctx->sample_fmt;
    frame->sample_rate = rate;
    av_channel_layout_copy(&frame->ch_layout, &enc.ctx->ch_layout);
    frame->nb_samples = frameSize;
    if (av_frame_get_buffer(frame, 0) < 0) ok = false;
    if (!ok) break;
    fillTone(frame, done);
    frame->pts = done;
    if (avcodec_send_frame(enc.ctx, frame) < 0) ok = false;
    // Emptying the encoder after each frame keeps it from refusing the next one because its output
    // is waiting.
    drain();
  }
  // A null frame announces the end. Encoders that look ahead release their last packets only now,
  // and these must be written before the trailer.
  avcodec_send_frame(enc.ctx, nullptr);
  drain();
  if (ok && av_write_trailer(oc) < 0) ok = false;
  // Clean-up comes before the failure check so that both outcomes share it. The file is closed
  // separately, because freeing the format context does not close it, and only after the trailer
  // has been written through it.
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  if (!ok) {
    error = "encoding or muxing failed";
    return -1;
  }

  // Decode what was written.
  AVFormatContext* ic = nullptr;
  // When opening fails, the context is already freed and set to null, which avformat_close_input
  // accepts, so one branch serves both failures.
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(ic, nullptr) < 0) {
    avformat_close_input(&ic);
    error = "written file does not open";
    return -1;
  }
  int index = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) {
    avformat_close_input(&ic);
    error = "no audio stream in the file";
    return -1;
  }
  AVCodecParameters* par = ic->streams[index]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  CodecContext dec;
  dec.ctx = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(dec.ctx, par);
  int64_t samples = 0;
  if (par->sample_rate != rate || par->ch_layout.nb_channels != channels)
    error = "file has other rate or channels";
  // Compares ids and not names, since several encoders can produce the same codec. This message
  // replaces one about rate or channels.
  if (par->codec_id != encoder->id) error = "file holds another codec";
  if (error.empty() && decoder && avcodec_open2(dec.ctx, decoder, nullptr) >= 0) {
    AVPacket* in = av_packet_alloc();
    AVFrame* out = av_frame_alloc();
    while (av_read_frame(ic, in) >= 0) {
      // Packets of other streams and packets the decoder rejects are passed over. Rejected ones
      // lower the count, which the caller checks against a minimum.
      if (in->stream_index == index && avcodec_send_packet(dec.ctx, in) >= 0)
        while (avcodec_receive_frame(dec.ctx, out) >= 0) samples += out->nb_samples;
      av_packet_unref(in);
    }
    // A null packet makes the decoder hand out the frames it still holds; without it the end of
    // the sound would not be counted.
    avcodec_send_packet(dec.ctx, nullptr);
    while (avcodec_receive_frame(dec.ctx, out) >= 0) samples += out->nb_samples;
    av_packet_free(&in);
    av_frame_free(&out);
  } else if (error.empty()) {
    // Reached for a missing decoder and for one that does not open. The condition keeps an earlier
    // mismatch message from being overwritten.
    error = "no decoder";
  }
  avformat_close_input(&ic);
  return error.empty() ? samples : -1;
}

// The sets are loaded afresh for each test. FFmpeg's log is cut down to errors so that its notices
// do not bury test failures.
class ShippedProfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Tool::setExePath(appDir());
    av_log_set_level(AV_LOG_ERROR);
    m_sets = loadShipped();
  }
  void TearDown() override { Tool::setExePath(""); }
  std::vector<Shipped> m_sets;
};

// A new application of each format gets its general-purpose profile: the
// one its shipped set marks, stereo at 44.1 or 48 kHz and at least 128 kbit/s.
TEST_F(ShippedProfiles, EachFormatsDefaultIsItsGeneralPurposeProfile) {
  // Names are compared in full, so renaming a shipped default or adding a format for application
  // recording means editing this table.
  const struct {
    const wchar_t* format;
    const wchar_t* name;
  } cases[] = {
      {L"ac3", L"AC-3 - 192 kbps, 48 kHz, stereo"},
      {L"aac", L"AAC - 128 kbps, 44.1 kHz, stereo"},
      {L"aiff", L"AIFF - 16-bit, 44.1 kHz, stereo"},
      {L"au", L"AU - 16-bit, 44.1 kHz, stereo"},
      {L"flac", L"FLAC - 44.1 kHz, stereo"},
      {L"m4a", L"AAC - 256 kbps, 44.1 kHz, stereo"},
      {L"m4r", L"Ringtone - 192 kbps, 44.1 kHz, stereo"},
      {L"mka", L"Matroska Vorbis - 160 kbps, 44.1 kHz, stereo"},
      {L"mp2", L"MP2 - 256 kbps, 44.1 kHz, stereo"},
      {L"mp3", L"MP3 - 192 kbps, 44.1 kHz, stereo"},
      {L"ogg", L"Ogg Vorbis - 192 kbps, 44.1 kHz, stereo"},
      {L"opus", L"Opus - 128 kbps, 48 kHz, stereo"},
      {L"ra", L"RealAudio DolbyNet - 128 kbps, 44.1 kHz, stereo"},
      {L"wav", L"WAV - 16-bit, 44.1 kHz, stereo"},
      {L"wma", L"WMA - 128 kbps, 44.1 kHz, stereo"},
  };
  zq_formattable app;
  zq_load_format_table(app, zq_profile_use::app_recording);
  // Equal sizes, together with finding every listed format below, rule out an extra format that
  // this table does not know.
  ASSERT_EQ(app.size(), std::size(cases)) << "every format of application recording is listed";
  for (const auto& c : cases) {
    SCOPED_TRACE(N(c.format));
    const zq_mediaprofileset* set = zq_find_format(app, c.format);
    ASSERT_NE(set, nullptr);
    const zq_mediaprofile* profile = zq_default_profile(*set);
    ASSERT_NE(profile, nullptr);
    EXPECT_STREQ(profile->get_value(L"name"), c.name);
    // The conversion to std::wstring matters: comparing two wchar_t pointers would compare
    // addresses, not text.
    EXPECT_EQ(std::wstring(profile->get_acodec_value(L"channel")), L"2");
    const std::wstring rate = profile->get_acodec_value(L"sample_rate");
    EXPECT_TRUE(rate == L"44100" || rate == L"48000") << N(rate);
    EXPECT_GE(std::stol(profile->get_acodec_value(L"bitrate")), 128000);
    // Counts the marks directly, since a lookup that returns one profile would not reveal a second
    // one. Each comparison adds 0 or 1.
    size_t marked = 0;
    for (const auto& entry : set->profiles)
      marked += wcsicmp(entry.second.get_value(L"default"), L"true") == 0;
    EXPECT_EQ(marked, 1u) << "one profile is the default";
  }
}

TEST_F(ShippedProfiles, FormatsExtensionsAndBuiltInProfiles) {
  // The number of shipped profile files; it has to be raised when one is added.
  ASSERT_EQ(m_sets.size(), 17u);
  // Declared outside the loop so that a GUID shared by two different files is caught too.
  std::set<std::wstring> guids;
  for (const auto& s : m_sets) {
    SCOPED_TRACE(s.file);
    const std::wstring format = tkv_get_value(s.set->main_info, L"format");
    const std::wstring ext = tkv_get_value(s.set->main_info, L"extname");
    EXPECT_FALSE(format.empty());
    EXPECT_FALSE(ext.empty());
    EXPECT_TRUE(s.set->has_audio_param());
    size_t builtIn = 0;
    for (const auto& [guid, profile] : s.set->profiles) {
      // 32 hexadecimal digits and 4 hyphens, without braces.
      EXPECT_EQ(guid.size(), 36u);
      EXPECT_TRUE(guids.insert(guid).second) << "GUID used twice: " << N(guid);
      // Anything other than "true", in any letter case, counts as built in.
      builtIn += wcsicmp(profile.get_value(L"custom"), L"true") != 0;
    }
    EXPECT_GE(builtIn, 2u);
    // Only sets offered for application recording must have a muxer and encoders here; the others
    // are still checked for their contents and for reloading.
    if (s.appRecording) {
      const AVOutputFormat* muxer = muxerFor(N(ext));
      ASSERT_NE(muxer, nullptr) << N(ext);
      for (const auto& [name, param] : s.set->acodec_params) {
        const AVCodec* encoder = avcodec_find_encoder_by_name(N(param.get_value(L"codec")).c_str());
        ASSERT_NE(encoder, nullptr) << N(param.get_value(L"codec"));
        // 0 is a definite no; muxers without a codec list answer negative,
        // and the encoding test below writes every profile through them.
        EXPECT_NE(avformat_query_codec(muxer, encoder->id, FF_COMPLIANCE_NORMAL), 0)
            << muxer->name << " cannot hold " << encoder->name;
      }
    }
    // Saving and reloading keeps the whole model.
    const std::wstring copy = to_wide(caseDir() + "/" + s.file);
    ASSERT_TRUE(s.set->save(copy.c_str()));
    zq_mediaprofileset again;
    ASSERT_TRUE(again.load(copy.c_str()));
    EXPECT_EQ(again.main_info, s.set->main_info);
    EXPECT_EQ(again.profiles.size(), s.set->profiles.size());
    // Fatal, so that the loop below does not go on with a different number of entries. at() would
    // throw on a missing name.
    ASSERT_EQ(again.acodec_params.size(), s.set->acodec_params.size());
    for (const auto& [name, param] : s.set->acodec_params)
      EXPECT_EQ(again.acodec_params.at(name).sample_fmts, param.sample_fmts);
  }
  // The names other parts rely on.
  zq_formattable app, device;
  zq_load_format_table(app, zq_profile_use::app_recording);
  zq_load_format_table(device, zq_profile_use::device);
  EXPECT_NE(zq_find_format(app, L"mp3"), nullptr);
  for (const wchar_t* format : {L"aac", L"aiff", L"wav"}) {
    zq_mediaprofileset* set = zq_find_format(device, format);
    ASSERT_NE(set, nullptr) << N(format);
    // Device recording lists the first codec entry's bits, rates and mono/stereo.
    const acodec_param& first = set->acodec_params.begin()->second;
    // Must hold before the next line dereferences begin(), which is not allowed on an empty map.
    ASSERT_FALSE(first.sample_fmts.empty());
    const acodec_rate_map& rates = first.sample_fmts.begin()->second;
    EXPECT_GE(rates.size(), 5u);
    for (const auto& [rate, channels] : rates) {
      EXPECT_EQ(channels.count(L"1"), 1u) << N(format) << " " << N(rate);
      EXPECT_EQ(channels.count(L"2"), 1u) << N(format) << " " << N(rate);
    }
  }
}

TEST_F(ShippedProfiles, ProfilesLieInsideTheirSetsAndEncodeRealFiles) {
  // Counts real encodes, so that the test cannot pass by looping over empty or skipped sets.
  size_t encoded = 0;
  for (const auto& s : m_sets) {
    const std::string ext = N(tkv_get_value(s.set->main_info, L"extname"));
    for (const auto& [guid, profile] : s.set->profiles) {
      const std::string name = N(profile.get_value(L"name"));
      SCOPED_TRACE(s.file + ": " + name);
      const wchar_t* codec = profile.get_acodec_value(L"codec");
      const wchar_t* rate = profile.get_acodec_value(L"sample_rate");
      const wchar_t* channel = profile.get_acodec_value(L"channel");
      const std::string bitrate = N(profile.get_acodec_value(L"bitrate"));
      const acodec_param* param = s.set->find_acodec_param(codec);
      ASSERT_NE(param, nullptr) << N(codec);
      bool inside = false;
      // One bit depth that offers the profile's rate, channel count and bit rate together is
      // enough. Depths without that rate or channel count are passed over.
      for (const auto& bits : param->sample_fmts) {
        const acodec_channel_map* channels =
            s.set->find_audio_channels(param->get_param_ar(bits.first.c_str()), rate);
        if (!channels || !channels->count(channel)) continue;
        // Whole items are compared as text, so 28000 is not found inside 128000, but both sides
        // must spell a number the same way.
        for (const std::string& allowed : splitList(channels->at(channel).second))
          inside |= allowed == bitrate;
      }
      EXPECT_TRUE(inside) << N(rate) << " Hz, " << N(channel) << " ch, " << bitrate;

      const AVCodec* encoder = avcodec_find_encoder_by_name(N(codec).c_str());
      // Here a missing encoder is the expected result. The profile is then skipped, because the
      // steps below need an encoder.
      if (!s.appRecording && s.file == "zqapeprofile.xml") {
        EXPECT_EQ(encoder, nullptr) << "an APE encoder appeared; offer the set for recording";
        continue;
      }
      ASSERT_NE(encoder, nullptr);
      const AVOutputFormat* muxer = muxerFor(ext);
      ASSERT_NE(muxer, nullptr);
      const int r = std::stoi(N(rate));
      const int ch = std::stoi(N(channel));
      std::string error;
      int64_t samples = encodeOneSecond(caseDir() + "/out." + ext, muxer, encoder, r, ch,
                                        std::stoll(bitrate), error);
      EXPECT_EQ(error, "");
      // At 44100 Hz this allows 41895 to 52920 samples. Encoder delay, padding and whole last
      // frames shift the count a little, while the -1 of a failed run falls below the minimum.
      EXPECT_GE(samples, r * 95 / 100);
      EXPECT_LE(samples, r * 6 / 5);
      ++encoded;
    }
  }
  EXPECT_GE(encoded, 40u);
}

TEST_F(ShippedProfiles, EveryCombinationOfTheParameterSpaceOpensItsEncoder) {
  std::vector<std::future<std::vector<std::string>>> jobs;
  for (const auto& s : m_sets) {
    if (s.file == "zqapeprofile.xml") continue;  // no APE encoder in this FFmpeg
    // The raw pointer stays valid because m_sets owns the set and is left unchanged until all jobs
    // have been collected below.
    const zq_mediaprofileset* set = s.set.get();
    const std::string file = s.file;
    // The async policy starts each set on a thread of its own; the default policy could put the
    // work off until get() and run it one set after another.
    jobs.push_back(std::async(std::launch::async, [set, file] {
      // Jobs return their failures as text, and the test's own thread reports them.
      std::vector<std::string> failures;
      for (const auto& [name, param] : set->acodec_params) {
        const AVCodec* encoder = avcodec_find_encoder_by_name(N(param.get_value(L"codec")).c_str());
        // Noted once per codec entry, after which the set's other codecs are still tried.
        if (!encoder) {
          failures.push_back(file + ": no encoder " + N(param.get_value(L"codec")));
          continue;
        }
        for (const auto& [bits, rates] : param.sample_fmts)
          for (const auto& [rate, channels] : rates)
            for (const auto& [channel, bitrates] : channels)
              for (const std::string& bitrate : splitList(bitrates.second)) {
                // Declared in the innermost loop so that each encoder is freed before the next one
                // opens.
                CodecContext c;
                std::string error = openEncoder(encoder, std::stoi(N(rate)), std::stoi(N(channel)),
                                                std::stoll(bitrate), c);
                if (!error.empty())
                  failures.push_back(file + ": " + encoder->name + " " + N(rate) + " Hz " +
                                     N(channel) + " ch " + bitrate + " b/s: " + error);
              }
      }
      return failures;
    }));
  }
  // get() waits for its job and passes on any exception from it, such as std::stoi meeting text
  // that is not a number.
  for (auto& job : jobs)
    for (const std::string& failure : job.get()) ADD_FAILURE() << failure;
}

}  // namespace
