// Encoder names missing from this FFmpeg resolve to an encoder it has.
#include "encoder_alias.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

TEST(EncoderAlias, EveryNameUsedResolvesToAnEncoderOfThisFfmpeg) {
  for (const char* name : {"libmp3lame", "libfaac", "libvorbis", "pcm_s16le", "ac3", "aac"}) {
    const AVCodec* codec = avcodec_find_encoder_by_name(zq_encoder_alias(name));
    ASSERT_NE(codec, nullptr) << name;
    EXPECT_EQ(codec->type, AVMEDIA_TYPE_AUDIO) << name;
  }
  EXPECT_STREQ(zq_encoder_alias("libfaac"), "aac");
}

TEST(EncoderAlias, OtherNamesPassThrough) {
  EXPECT_STREQ(zq_encoder_alias("libmp3lame"), "libmp3lame");
  EXPECT_STREQ(zq_encoder_alias("LIBFAAC"), "LIBFAAC");  // encoder names are case-sensitive
  EXPECT_EQ(zq_encoder_alias(nullptr), nullptr);
}

}  // namespace
