// The option calls, value look-up and log lines of the engine.
#include "host_recorder.h"
#include "media_fixtures.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace earmark::test {
namespace {

// Checks the host-facing calls around a run: setting options, reading a value back, logging and
// starting. Refusals differ in how far they get: a start without a callback or an output fails
// before the host hears anything, while a bad option fails inside the run with a single error
// line. HostRecorder plays the host and keeps the codes and lines it is sent, so the tests can
// compare them exactly.
TEST(EngineOptions, EmptyOrAbsentNameIsRefused) {
  EXPECT_EQ(zq_encorder_opt_I("", "x"), -1);
  EXPECT_EQ(zq_encorder_opt_I(nullptr, "x"), -1);
}

// The name is matched without regard to case, and a run in between must not reset the value.
TEST(EngineOptions, WorkingDirectoryIsSetInAnyCaseAndKeptAcrossRuns) {
  EXPECT_EQ(zq_encorder_opt_I("ZQCURWORKDIR", "/tmp/lib folder"), 0);
  EXPECT_STREQ(zq_encorder_getvalue("zqcurworkdir"), "/tmp/lib folder");
  EXPECT_STREQ(zq_encorder_getvalue("ZqCurWorkDir"), "/tmp/lib folder");
  HostRecorder host;
  host.run(caseDir() + "/out.wav");
  EXPECT_STREQ(zq_encorder_getvalue("zqcurworkdir"), "/tmp/lib folder");
  // Longer values are cut to 511 bytes.
  std::string longDir(600, 'd');
  zq_encorder_opt_I("zqcurworkdir", longDir.c_str());
  EXPECT_EQ(std::string(zq_encorder_getvalue("zqcurworkdir")), longDir.substr(0, 511));
}

// A name other than the working directory reads as an empty string here, but an empty or null name
// gives null, so callers must check before using the result.
TEST(EngineOptions, GetValueOfOtherNames) {
  EXPECT_STREQ(zq_encorder_getvalue("ab"), "");
  EXPECT_EQ(zq_encorder_getvalue(""), nullptr);
  EXPECT_EQ(zq_encorder_getvalue(nullptr), nullptr);
}

// The input is good in each case, so the run can fail only through the one option added after it.
// The host must get exactly one error line, and neither the output-ready nor the end callback.
TEST(EngineOptions, RejectedOptionsRefuseTheRun) {
  if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
  zq_encorder_init();
  std::string in = makeTone("in.wav", 0.3);
  struct Case {
    const char* name;
    const char* value;
    const char* line;
  } cases[] = {
      {"nosuchoption", "1", "Unrecognized option 'nosuchoption'\r\n"},
      {"ar", "fast", "Invalid value 'fast' for option 'ar'\r\n"},
      {"ac", "0", "Invalid value '0' for option 'ac'\r\n"},
      {"t", "soon", "Invalid value 'soon' for option 't'\r\n"},
      {"ab", "loud", "Invalid value 'loud' for option 'ab'\r\n"},
      {"s", "huge", "Invalid value 'huge' for option 's'\r\n"},
      {"map", "3.0", "Input stream #3.0 for option 'map' does not exist\r\n"},
      {"metadata", "novalue", "Invalid value 'novalue' for option 'metadata'\r\n"},
      {"strict", "sloppy",
       "Invalid value 'sloppy' for option 'strict'\r\n"},  // generic codec option
      {"probesize", "-5",
       "Invalid value '-5' for option 'probesize'\r\n"},  // generic format option
  };
  for (const Case& c : cases) {
    HostRecorder host({{"i", in}, {c.name, c.value}});
    EXPECT_EQ(host.run(caseDir() + "/out.wav"), -1) << c.name;
    EXPECT_EQ(host.lines(ZQ_CB_ERROR_LINE), std::vector<std::string>{c.line}) << c.name;
    EXPECT_FALSE(host.sawCode(ZQ_CB_OUTPUT_READY)) << c.name;
    EXPECT_FALSE(host.sawCode(ZQ_CB_END)) << c.name;
  }
}

TEST(EngineOptions, GenericOptionsByContextAndPrefix) {
  if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
  zq_encorder_init();
  std::string in = makeTone("in.wav", 0.3);
  // "aq"-style prefixes name the media type; "sws_flags" is a scaler option,
  // "fflags" a format option, "compression_level" a codec option.
  HostRecorder host({{"i", in},
                     {"acompression_level", "9"},
                     {"sws_flags", "bilinear"},
                     {"fflags", "+bitexact"},
                     {"acodec", "libmp3lame"}});
  EXPECT_EQ(host.run(caseDir() + "/out.mp3"), 0);
  EXPECT_TRUE(host.lines(ZQ_CB_ERROR_LINE).empty());
}

TEST(EngineLog, LinesGoToTheHostByLevel) {
  HostRecorder host;
  // Logging from inside the set-options callback re-enters this same callback, so the 41 returned
  // for the error line becomes zq_log's result.
  host.onCallback = [](int code, long) {
    if (code == ZQ_CB_ERROR_LINE) return 41;
    if (code != ZQ_CB_SET_OPTIONS) return 0;
    EXPECT_EQ(zq_log(ZQ_LOG_ERROR, "bad %d\r\n", 1), 41);  // the callback's result comes back
    zq_log(ZQ_LOG_INFO, "%s", "note\r\n");
    zq_log(ZQ_LOG_INFO, "%s", "");  // empty lines are not sent
    // Longer than one line may be: 2047 characters of it reach the host.
    zq_log(ZQ_LOG_INFO, "%s", std::string(3000, 'x').c_str());
    return 0;
  };
  host.run(caseDir() + "/out.wav");
  EXPECT_EQ(host.lines(ZQ_CB_ERROR_LINE), std::vector<std::string>{"bad 1\r\n"});
  std::vector<std::string> logs = host.lines(ZQ_CB_LOG_LINE);
  ASSERT_EQ(logs.size(), 3u);  // note, the long line, "no source file!"
  EXPECT_EQ(logs[0], "note\r\n");
  EXPECT_EQ(logs[1], std::string(2047, 'x'));
  EXPECT_EQ(logs[2], "no source file!\r\n");
}

// Outside a run there is no host to call, so even an error line is dropped and the result is 0.
TEST(EngineLog, WithoutARunNothingIsSent) { EXPECT_EQ(zq_log(ZQ_LOG_ERROR, "nobody listens"), 0); }

TEST(EngineStart, NoCallbackOrNoOutputIsRefusedAtOnce) {
  EXPECT_EQ(zq_encodrder_start(nullptr, "out.wav"), -1);
  HostRecorder host;
  EXPECT_EQ(host.run(""), -1);
  // The empty list shows that the refusal comes before even the set-options callback.
  EXPECT_TRUE(host.codes().empty());
}

}  // namespace
}  // namespace earmark::test
