// The "zqmulsrc" input read directly: streams, joining, cutting, filling and
// conversion, on media made by the ffmpeg program.
#include "CZQVideoTrack.h"
#include "mulsrc_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

using namespace mulsrc_test;

namespace {

// One MP3 frame at 44.1 kHz, the coarsest step of these cuts.
constexpr double kPacket = 1152.0 / 44100.0;

// The tone lasts 63 seconds so that a cut from 60 to 62 seconds still lies inside the file.
std::string tone63Mp3() {
  return makeMedia("tone63.mp3", {"-f", "lavfi", "-i", "sine=f=440:d=63", "-ac", "2", "-ar",
                                  "44100", "-b:a", "64k"});
}
std::string fiveWav() {
  return makeMedia("five.wav", {"-f", "lavfi", "-i", "sine=f=330:d=5", "-ac", "2", "-ar", "44100"});
}
std::string twoWav() {
  return makeMedia("two.wav", {"-f", "lavfi", "-i", "sine=f=550:d=2", "-ac", "2", "-ar", "44100"});
}

// Both strings go into the XML unescaped, so callers must pass text that is already valid inside
// an element.
std::string track(const std::string& file, const std::string& extra = "") {
  return "<zqtrack file=\"" + file + "\" " + extra + "/>";
}
std::string audioGroup(const std::string& tracks,
                       const std::string& attrs = "sample_rate=\"44100\" channels=\"2\"") {
  return "<zqgroup type=\"audio\" " + attrs + ">" + tracks + "</zqgroup>";
}

// Root mean square of the 16-bit samples in packets from up to, but not including, to, with all
// channels taken together. It needs a Reading made with keep_data. Without samples the result is
// 0, the same as for digital silence, so callers check separately that there are packets.
double rms16(const std::vector<Packet>& packets, size_t from, size_t to) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = from; i < to && i < packets.size(); ++i) {
    const std::vector<uint8_t>& d = packets[i].data;
    for (size_t k = 0; k + 1 < d.size(); k += 2) {
      int16_t s;
      std::memcpy(&s, &d[k], 2);
      sum += static_cast<double>(s) * s;
      ++n;
    }
  }
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

TEST(MulsrcReader, DescriptionsWithoutGroupsAreRefused) {
  std::string notXml = mediaDir() + "/not.xml";
  FILE* f = fopen(notXml.c_str(), "w");
  fputs("this is < not xml", f);
  fclose(f);
  // Three ways to have no usable group: text that is not XML, a file that does not exist, and
  // well-formed XML whose only group has a type other than audio or video. Each has to fail at
  // open, not at the first packet.
  const std::string cases[] = {notXml, mediaDir() + "/missing.xml",
                               writeDescription("nogroups.xml", "<zqgroup type=\"text\"/>")};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_LT(readDescription(path).open_result, 0);
  }
}

TEST(MulsrcReader, StreamsCarryMicrosecondsAndTheGroupFormats) {
  // The video group comes first and has no tracks, while the audio group asks for another rate and
  // channel count than its source file has. The stream fields must therefore come from the group
  // attributes, not from the media.
  Reading r = readDescription(
      writeDescription("streams.xml", "<zqgroup type=\"video\" width=\"320\" height=\"240\"/>" +
                                          audioGroup(track(fiveWav(), "start=\"1\" end=\"3.5\""),
                                                     "sample_rate=\"48000\" channels=\"1\"")));
  ASSERT_EQ(r.open_result, 0);
  ASSERT_EQ(r.streams.size(), 2u);
  const StreamInfo& v = r.streams[0];
  EXPECT_EQ(v.type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(v.codec, AV_CODEC_ID_RAWVIDEO);
  EXPECT_EQ(v.width, 320);
  EXPECT_EQ(v.height, 240);
  EXPECT_EQ(v.format, AV_PIX_FMT_YUV420P);
  // Without "fps" a video group runs at 25 frames per second.
  EXPECT_EQ(av_cmp_q(v.avg_frame_rate, AVRational{25, 1}), 0);
  const StreamInfo& a = r.streams[1];
  EXPECT_EQ(a.type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(a.codec, AV_CODEC_ID_PCM_S16LE);
  EXPECT_EQ(a.sample_rate, 48000);
  EXPECT_EQ(a.channels, 1);
  for (const StreamInfo& s : r.streams) {
    EXPECT_EQ(av_cmp_q(s.time_base, AVRational{1, 1000000}), 0);
    EXPECT_EQ(s.pts_wrap_bits, 64);
  }
  // The input lasts as long as its first video group: no tracks, no time.
  EXPECT_LE(r.duration, 0);
  // The video group has no tracks; the audio one is read alone.
  EXPECT_EQ(r.end_result, AVERROR_EOF);
  // The cut from 1 to 3.5 seconds leaves 2.5 seconds. The byte count is divided by the stream's
  // own 48 kHz mono layout, so this also fails if the samples were not resampled to the declared
  // format.
  EXPECT_NEAR(r.audioSeconds(1), 2.5, 0.05);
  for (const Packet& p : r.packets) EXPECT_EQ(p.stream, 1);
}

TEST(MulsrcReader, AGroupWithoutTracksEndsAtOnce) {
  Reading r = readDescription(writeDescription("empty.xml", audioGroup("")));
  ASSERT_EQ(r.open_result, 0);
  EXPECT_TRUE(r.packets.empty());
  EXPECT_EQ(r.end_result, AVERROR_EOF);
}

TEST(MulsrcReader, TwoPiecesOfOneMp3JoinBackToBack) {
  std::string mp3 = tone63Mp3();
  Reading r = readDescription(writeDescription(
      "example.xml", audioGroup(track(mp3, "start=\"00:00:05.000\" end=\"00:00:10.500\"") +
                                track(mp3, "start=\"00:01:00.000\" end=\"00:01:02.000\""))));
  ASSERT_EQ(r.open_result, 0);
  // The duration is the sum of the two cuts, 5.5 s + 2 s = 7500000 µs, and is compared exactly.
  // The delivered audio can only be cut at MP3 frames, hence the tolerance of one packet for each
  // piece.
  EXPECT_EQ(r.duration, 7500000);
  EXPECT_NEAR(r.audioSeconds(), 7.5, 2 * kPacket);
  for (size_t i = 1; i < r.packets.size(); ++i) EXPECT_GE(r.packets[i].pts, r.packets[i - 1].pts);
}

TEST(MulsrcReader, TheSecondTrackStartsAtTheLastTimeOfTheFirst) {
  std::string wav = fiveWav();
  Reading one = readDescription(writeDescription("one5.xml", audioGroup(track(wav))));
  // The second track has an end of 0, and the doubled packet count below shows that it is read to
  // the end of the file, just like a track without an end.
  Reading two = readDescription(
      writeDescription("two5.xml", audioGroup(track(wav) + track(wav, "end=\"0\""))));
  ASSERT_EQ(two.open_result, 0);
  EXPECT_NEAR(one.audioSeconds(), 5.0, 0.01);
  EXPECT_NEAR(two.audioSeconds(), 10.0, 0.02);
  ASSERT_GT(one.packets.size(), 1u);
  ASSERT_EQ(two.packets.size(), 2 * one.packets.size());
  size_t n = one.packets.size();
  // The second piece is shifted by the pts of the last packet of the first, without adding that
  // packet's duration. The first packet of the second piece therefore repeats the pts before it,
  // and the final pts is exactly twice that of a single piece. Code that relies on these times
  // must accept equal neighbours.
  EXPECT_EQ(two.packets[n].pts, two.packets[n - 1].pts);
  EXPECT_EQ(two.packets[n].pts, one.packets.back().pts);
  EXPECT_EQ(two.packets.back().pts, 2 * one.packets.back().pts);
}

TEST(MulsrcReader, TracksThatCannotBeOpenedEndTheirGroup) {
  std::string wav = fiveWav();
  std::string self = mediaDir() + "/refused.xml";
  // Names that are not local media files: none is opened, and the group ends there.
  const std::string refused[] = {
      track(mediaDir() + "/no-such.wav"),
      track("http://127.0.0.1:9/tone.mp3"),
      track("file:" + wav),
      track("/dev/zero"),
      track(mediaDir()),
      track(wav, "format=\"lavfi\""),
      track(wav, "format=\"alsa\""),
      track(self, "format=\"zqmulsrc\""),
      track(wav, "format=\"no-such-format\""),
      track(wav, "format=\"mp4\""),
  };
  for (const std::string& bad : refused) {
    SCOPED_TRACE(bad);
    // A good track follows the bad one, so an empty result proves that the group stops there
    // instead of skipping to the next track. The description is rewritten at the same path for
    // each case, because one of the cases names this very file as its own track.
    writeDescription("refused.xml", audioGroup(bad + track(wav)));
    Reading r = readDescription(self);
    ASSERT_EQ(r.open_result, 0);
    EXPECT_TRUE(r.packets.empty());
    EXPECT_EQ(r.end_result, AVERROR_EOF);
  }
  Reading middle = readDescription(writeDescription(
      "middle.xml", audioGroup(track(wav) + track(mediaDir() + "/no-such.wav") + track(wav))));
  // Only the 5 seconds before the missing file are delivered; the good track after it is not
  // reached.
  EXPECT_NEAR(middle.audioSeconds(), 5.0, 0.01);
  Reading forced =
      readDescription(writeDescription("forced.xml", audioGroup(track(wav, "format=\"wav\""))));
  EXPECT_NEAR(forced.audioSeconds(), 5.0, 0.01);
}

// Audio whose first packet comes `late` seconds after the start of the file.
std::string lateFile(const char* late) {
  // The offset is part of the file name because makeMedia reuses a file by name alone; with a
  // shared name the second case would get the first one's media.
  return makeMedia(std::string("late") + late + ".mka",
                   {"-f", "lavfi", "-i", "sine=f=440:d=2", "-ac", "2", "-ar", "44100", "-c:a",
                    "pcm_s16le", "-output_ts_offset", late});
}

TEST(MulsrcReader, ALateStartIsFilledWithSilenceAboveHalfASecond) {
  struct Case {
    const char* late;
    bool filled;
  } cases[] = {{"0.7", true}, {"0.45", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.late);
    Reading r =
        readDescription(writeDescription("late.xml", audioGroup(track(lateFile(c.late)))), true);
    ASSERT_EQ(r.open_result, 0);
    ASSERT_FALSE(r.packets.empty());
    double lateSeconds = std::atof(c.late);
    // With 0.7 s the gap becomes silence: the first packet is at 0 and holds only zeros, and the
    // total is 2.7 s. With 0.45 s nothing is inserted: the first packet keeps its time of about
    // 450000 µs and already carries the tone. The 1000 µs tolerance covers Matroska's usual
    // millisecond timestamps.
    if (c.filled) {
      EXPECT_EQ(r.packets.front().pts, 0);
      EXPECT_NEAR(r.audioSeconds(), 2.0 + lateSeconds, 0.05);
      EXPECT_EQ(rms16(r.packets, 0, 1), 0);
    } else {
      EXPECT_NEAR(r.packets.front().pts, lateSeconds * 1e6, 1000);
      EXPECT_NEAR(r.audioSeconds(), 2.0, 0.01);
      EXPECT_GT(rms16(r.packets, 0, 1), 1000);
    }
  }
}

TEST(MulsrcReader, AnEndPastTheFileIsFilledFromHalfASecond) {
  struct Case {
    const char* attrs;
    double seconds;
  } cases[] = {
      {"end=\"4\"", 4.0},                // 2 s past the end: filled
      {"end=\"2.4\"", 2.0},              // 0.4 s past: not filled
      {"start=\"1\" end=\"3.8\"", 2.8},  // filled from the cut start
      {"", 2.0},                         // no end: never filled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    Reading r = readDescription(
        writeDescription("endfill.xml", audioGroup(track(twoWav(), c.attrs))), true);
    ASSERT_EQ(r.open_result, 0);
    EXPECT_NEAR(r.audioSeconds(), c.seconds, 0.1);
    // Only the case of 4 seconds gets here. Its last 2 seconds are filler, far more than the five
    // packets checked, which hold 5 * 1024 / 44100 = 0.12 s. A size of 4096 bytes is 1024 frames
    // of 4 bytes.
    if (c.seconds > 3) {
      EXPECT_EQ(rms16(r.packets, r.packets.size() - 5, r.packets.size()), 0);
      // The file ends in a chunk of 136 frames; the silence comes in chunks of the
      // reader's usual 1024, not in hundreds of short ones.
      EXPECT_EQ(r.packets.back().size, 4096);
    }
  }
}

TEST(MulsrcReader, APacketExactlyAtTheEndIsTakenTheNextEndsThePiece) {
  // At 48 kHz an MP3 frame lasts exactly 24 ms, so packet k starts at k * 24000 µs.
  std::string mp3 =
      makeMedia("p48.mp3", {"-f", "lavfi", "-i", "sine=f=440:d=1", "-ac", "2", "-ar", "48000"});
  auto bytesUpTo = [&](const char* end) {
    Reading r = readDescription(
        writeDescription("exact.xml", audioGroup(track(mp3, std::string("end=\"") + end + "\""),
                                                 "sample_rate=\"48000\" channels=\"2\"")));
    EXPECT_EQ(r.open_result, 0);
    return r.bytes();
  };
  // Packet 10 starts at 10 * 24000 = 240000 µs. An end 1 µs earlier leaves it out and an end
  // exactly there takes it, which adds 1152 frames of 4 bytes. One µs more adds nothing, since
  // packet 11 starts only at 264000 µs.
  size_t before = bytesUpTo("239999us");
  size_t at = bytesUpTo("240000us");
  size_t after = bytesUpTo("240001us");
  EXPECT_EQ(at - before, 1152u * 4);
  EXPECT_EQ(after, at);
}

TEST(MulsrcReader, AudioIsResampledOrOnlyConvertedToTheGroupFormat) {
  std::string mono =
      makeMedia("mono22k.wav", {"-f", "lavfi", "-i", "sine=f=440:d=2", "-ac", "1", "-ar", "22050"});
  std::string flt = makeMedia("flt.wav", {"-f", "lavfi", "-i", "sine=f=440:d=2", "-ac", "2", "-ar",
                                          "44100", "-c:a", "pcm_f32le"});
  // The first file needs a new rate and a second channel; the second already has the group's rate
  // and channels and differs only in its sample format. Both must come out alike.
  for (const std::string& file : {mono, flt}) {
    SCOPED_TRACE(file);
    Reading r = readDescription(writeDescription("convert.xml", audioGroup(track(file))), true);
    ASSERT_EQ(r.open_result, 0);
    EXPECT_NEAR(r.audioSeconds(), 2.0, 0.01);
    // The sine of amplitude 1/8, 3 dB down from spreading one channel over two.
    double level = rms16(r.packets, 0, r.packets.size());
    // The peak is 32768 / 8 = 4096. A sine's RMS is its peak over the square root of 2, and the 3
    // dB loss divides by the same factor again, which gives 4096 / 2 = 2048.
    EXPECT_NEAR(level, 4096 / 2.0, 100);
    const std::vector<uint8_t>& d = r.packets[r.packets.size() / 2].data;
    ASSERT_GE(d.size(), 4u);
    // Both channels come from one mono tone, so the left and right samples of a frame must be
    // identical. A difference would mean that the interleaving is off.
    EXPECT_EQ(std::memcmp(&d[0], &d[2], 2), 0);
  }
}

TEST(MulsrcReader, PlanarGroupFormatsAreDeliveredInterleavedAndDeclared) {
  Reading r = readDescription(
      writeDescription("fltp.xml", audioGroup(track(fiveWav(), "end=\"1\""),
                                              "sample_fmt=\"fltp\" channels=\"2\"")),
      true);
  ASSERT_EQ(r.open_result, 0);
  ASSERT_EQ(r.streams.size(), 1u);
  // The group asks for planar float, yet the stream declares the packed PCM codec, so a decoder
  // that trusts the codec id reads the bytes correctly.
  EXPECT_EQ(r.streams[0].codec, AV_CODEC_ID_PCM_F32LE);
  EXPECT_NEAR(r.audioSeconds(), 1.0, 0.03);
  float peak = 0;
  for (const Packet& p : r.packets)
    for (size_t k = 0; k + 3 < p.data.size(); k += 4) {
      float s;
      std::memcpy(&s, &p.data[k], 4);
      // Bytes in another layout or format, read as floats, could give values far outside this
      // range, so the bound is checked sample by sample before the peak is compared. The expected
      // peak is 0.125 / 1.414 = 0.088.
      ASSERT_LE(std::fabs(s), 1.0f);
      peak = std::max(peak, std::fabs(s));
    }
  EXPECT_NEAR(peak, 0.125 / std::sqrt(2.0), 0.005);
}

TEST(MulsrcReader, TwoAudioGroupsAreBothReadOnTheOneStream) {
  std::string wav = fiveWav();
  Reading r = readDescription(writeDescription(
      "twogroups.xml", audioGroup(track(twoWav())) + audioGroup(track(wav, "end=\"3\""))));
  ASSERT_EQ(r.open_result, 0);
  ASSERT_EQ(r.streams.size(), 1u);
  // The 2 seconds of the first group and the 3 seconds of the second add up on stream 0; a second
  // audio group does not create a second stream.
  EXPECT_NEAR(r.audioSeconds(), 5.0, 0.02);
  for (const Packet& p : r.packets) EXPECT_EQ(p.stream, 0);
}

TEST(MulsrcVideo, BandsFitTheShapeWithEvenSizes) {
  struct Case {
    int w, h, sw, sh;
    CZQVideoTrack::padding pad;
  } cases[] = {
      {352, 288, 640, 360, {44, 44, 0, 0}},  // 90 lines missing
      {640, 360, 480, 360, {0, 0, 80, 80}},  // 4:3 into 16:9
      {352, 288, 352, 285, {0, 0, 0, 0}},    // 3 lines missing: scaled to the full size
      {352, 288, 704, 576, {0, 0, 0, 0}},   {352, 288, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh);
    // Fitting 640x360 to a width of 352 gives 352 * 360 / 640 = 198 lines, so 90 are missing. Half
    // of that is 45, but the expected bands are 44, because 4:2:0 chroma has one row for two luma
    // rows and needs even offsets. A source size of 0 by 0 must give no bands.
    CZQVideoTrack::padding p = CZQVideoTrack::video_resize(c.w, c.h, c.sw, c.sh);
    EXPECT_EQ(p.top, c.pad.top);
    EXPECT_EQ(p.bottom, c.pad.bottom);
    EXPECT_EQ(p.left, c.pad.left);
    EXPECT_EQ(p.right, c.pad.right);
  }
}

std::string video640() {
  return makeMedia("v640.mkv", {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=1",
                                "-c:v", "mpeg4", "-q:v", "2", "-g", "10"});
}

TEST(MulsrcVideo, A640x360PictureGetsBlackBandsIn352x288) {
  Reading r =
      readDescription(writeDescription("letterbox.xml", "<zqgroup type=\"video\">" +
                                                            track(video640()) + "</zqgroup>"),
                      true);
  ASSERT_EQ(r.open_result, 0);
  ASSERT_EQ(r.packets.size(), 25u);
  // The group sets no size, so these are the dimensions a video group gets by default.
  const int w = 352, h = 288;
  const std::vector<uint8_t>& pic = r.packets[12].data;
  ASSERT_EQ(pic.size(), static_cast<size_t>(w * h * 3 / 2));
  // The planes lie one after another without row padding: Y takes 352 * 288 = 101376 bytes, U
  // starts there, and V starts at 126720. Both chroma planes are 176 by 144, which is why callers
  // halve x and row for them.
  auto y = [&](int x, int row) { return pic[static_cast<size_t>(row * w + x)]; };
  auto u = [&](int x, int row) { return pic[static_cast<size_t>(w * h + row * (w / 2) + x)]; };
  auto v = [&](int x, int row) {
    return pic[static_cast<size_t>(w * h * 5 / 4 + row * (w / 2) + x)];
  };
  // The top band covers rows 0 to 43 and the bottom band rows 244 to 287, so 43 and 244 are the
  // rows that touch the picture. Black is 16 in Y and 128 in U and V in limited range.
  for (int row : {0, 20, 43, 244, 260, 287})
    for (int x : {0, 100, 351}) {
      SCOPED_TRACE(testing::Message() << "band row " << row << " x " << x);
      EXPECT_EQ(y(x, row), 16);
      EXPECT_EQ(u(x / 2, row / 2), 128);
      EXPECT_EQ(v(x / 2, row / 2), 128);
    }
  // The picture fills the rows between: testsrc has no black rows of its own there.
  int lit = 0;
  // Counts the rows of one column that are clearly brighter than black. More than 150 of the 200
  // rows must be lit, which leaves room for dark parts of the test pattern.
  for (int row = 44; row < 244; ++row) lit += y(176, row) > 40;
  EXPECT_GT(lit, 150);
}

TEST(MulsrcVideo, TheLastPictureRepeatsUpToTheEnd) {
  Reading r = readDescription(
      writeDescription("videofill.xml", "<zqgroup type=\"video\" fps=\"25\">" +
                                            track(video640(), "end=\"3\"") + "</zqgroup>"),
      true);
  ASSERT_EQ(r.open_result, 0);
  // Stops the test before the indexing below could run past the packets; the exact count is
  // checked next.
  ASSERT_GE(r.packets.size(), 25u + 50u);
  // The last real picture is at 0.96 s; 2.04 s are missing, 51 repeats of 40 ms.
  EXPECT_EQ(r.packets.size(), 25u + 51u);
  const Packet& last = r.packets[24];
  EXPECT_EQ(last.pts, 960000);
  // The first repeat has the same pts as the picture it copies, not one 40 ms later. The 51
  // repeats therefore run from 960000 to 960000 + 50 * 40000 = 2960000 µs, one frame before the
  // end at 3 seconds.
  EXPECT_EQ(r.packets[25].pts, last.pts);
  EXPECT_EQ(r.packets.back().pts, last.pts + 50 * 40000);
  EXPECT_EQ(r.packets.back().data, last.data);
}

}  // namespace
