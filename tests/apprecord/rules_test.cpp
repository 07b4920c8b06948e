// The status rules as tables: recorder messages on status bits, and the status
// value and text of bits after a message.
#include "Tool.h"
#include "appItem.h"
#include "appStatusRules.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

// Each row gives a message number and the item's bits, and recorderMessage must return the new
// bits, whether to stop, whether to refresh the row, and a follow-up action. A message touches
// only its own bits: message 6 turns 0x0D into 0x09 by clearing 0x04, and message 5 turns 0x81
// into 0x85, keeping 0x80. Message 5 on 0x10 gives 0x05, as the ended bit cannot stay beside a
// running recording.
TEST(StatusRules, RecorderMessagesChangeTheBitsAsTheTableSays) {
  const struct {
    // The bits as the status texts below show them: 0x01 running, 0x02 playing, 0x04 recording,
    // 0x08 paused and 0x10 ended.
    uint32_t message, bits, expected;
    bool stop, refresh;
    recorderAction action;
  } cases[] = {
      {0, 0x05, 0x05, false, true, recorderAction::none},
      {1, 0x00, 0x01, false, true, recorderAction::none},
      {1, 0x05, 0x05, false, false, recorderAction::none},  // already loaded: nothing, no refresh
      {1, 0x10, 0x01, false, true, recorderAction::none},
      {2, 0x05, 0x10, true, true, recorderAction::none},   // recording: one stop, exactly 0x10
      {2, 0x10, 0x10, false, true, recorderAction::none},  // a second message 2 does nothing more
      {2, 0x01, 0x10, false, true, recorderAction::none},
      {3, 0x05, 0x05, false, true, recorderAction::zeroFillOff},
      {4, 0x01, 0x01, false, true, recorderAction::none},
      {4, 0x03, 0x01, false, true, recorderAction::none},  // its last stream ended: not playing
      {4, 0x07, 0x05, false, true, recorderAction::none},
      {5, 0x00, 0x05, false, true, recorderAction::startRecording},
      {5, 0x10, 0x05, false, true, recorderAction::startRecording},
      {5, 0x81, 0x85, false, true, recorderAction::startRecording},
      {6, 0x0D, 0x09, true, true, recorderAction::none},
      {6, 0x10, 0x10, false, true,
       recorderAction::none},  // ended and not recording: nothing, but refresh
      {6, 0x00, 0x00, true, true, recorderAction::none},
      {7, 0x05, 0x85, false, true, recorderAction::none},
      {8, 0x85, 0x05, false, true, recorderAction::streamEnded},
      {9, 0x05, 0x05, false, false, recorderAction::none},
      {10, 0x00, 0x00, false, false, recorderAction::none},
      {11, 0x05, 0x05, false, true, recorderAction::none},
      {13, 0x01, 0x03, false, true, recorderAction::none},  // a stream on the server: playing
      {13, 0x00, 0x03, false, true, recorderAction::none},
      {13, 0x10, 0x03, false, true, recorderAction::none},  // seen playing after an end
      {13, 0x05, 0x07, false, true, recorderAction::none},
  };
  for (const auto& c : cases) {
    const recorderMessageEffect e = recorderMessage(c.message, c.bits);
    // Expectations rather than assertions, so one wrong row does not hide the others; the message
    // and bits in the output identify the row.
    EXPECT_EQ(e.bits, c.expected) << "message " << c.message << " bits " << c.bits;
    EXPECT_EQ(e.stop, c.stop) << "message " << c.message << " bits " << c.bits;
    EXPECT_EQ(e.refresh, c.refresh) << "message " << c.message << " bits " << c.bits;
    EXPECT_EQ(e.action, c.action) << "message " << c.message << " bits " << c.bits;
  }
  // The third argument says whether the row has child rows. Without it, the table's row for
  // message 8 clears 0x80 from the same bits.
  EXPECT_EQ(recorderMessage(8, 0x85, true).bits, 0x85u) << "a row with child rows keeps 0x80";
}

// The texts come from the shipped "Status" table beside the program.
class StatusTexts : public ::testing::Test {
 protected:
  // The path is static state of Tool, so TearDown clears it again to keep one test's tables from
  // reaching the next.
  void SetUp() override { Tool::setExePath(earmark::test::appDir()); }
  void TearDown() override { Tool::setExePath(""); }
};

// The last message matters as well as the bits: 0x01 reads "Running" after none, "Silent" after
// message 4 and "Stopped" after message 6. A recording is not affected by message 4, so 0x05 still
// reads "Recording".
TEST_F(StatusTexts, BitsGiveTheStatusValueAndText) {
  const struct {
    uint32_t bits, message;
    int status;
    const char* text;  // null: the item keeps its text
  } cases[] = {
      {0x00, 0, kStatusUnloaded, "Not running"}, {0x10, 0, kStatusUnloaded, "Not running"},
      {0x80, 0, kStatusUnloaded, nullptr},       {0x01, 0, kStatusLaunched, "Running"},
      {0x03, 0, kStatusLaunched, "Playing"},     {0x05, 0, kStatusRecording, "Recording"},
      {0x0D, 0, kStatusPaused, "Paused"},        {0x01, 4, kStatusLaunched, "Silent"},
      {0x05, 4, kStatusRecording, "Recording"},  {0x01, 6, kStatusStopped, "Stopped"},
      {0x10, 6, kStatusStopped, "Stopped"},
  };
  for (const auto& c : cases) {
    const itemStatusValue v = itemStatusFor(c.bits, c.message);
    EXPECT_EQ(v.status, c.status) << "bits " << c.bits << " message " << c.message;
    // A missing text and a wrong text are both caught: value_or turns an absent one into "(none)",
    // which matches no row, and a null row requires that no text is returned.
    if (c.text)
      EXPECT_EQ(v.text.value_or("(none)"), c.text) << "bits " << c.bits << " message " << c.message;
    else
      EXPECT_FALSE(v.text) << "bits " << c.bits << " message " << c.message;
  }
  // A new item starts with the same text that zero bits give.
  EXPECT_EQ(appItem("/a", "mp3", "").m_status, "Not running") << "a new row";
}

TEST(StatusRules, AStatusWithoutATableEntryShowsItsKey) {
  Tool::setExePath(earmark::test::caseDir());  // no strings tables here
  // The same bits read "Paused" when the table is present; without it the lookup falls back to the
  // key itself.
  EXPECT_EQ(itemStatusFor(0x0D, 0).text.value_or(""), "PauseRecording");
  Tool::setExePath("");
}

// The texts are passed in directly, so no strings table is needed. The second call has no text yet
// still switches m_bEnableStop off, which shows that the status takes effect independently of the
// text.
TEST(StatusRules, ItemsApplyStatusAndColours) {
  appItem item("/a", "mp3", "");
  item.handleItemStatusEx(kStatusPaused, std::string("PauseRecording"));
  EXPECT_EQ(item.m_status, "PauseRecording");
  EXPECT_TRUE(item.m_bEnableStop);
  item.handleItemStatusEx(kStatusRecording, std::nullopt);
  EXPECT_EQ(item.m_status, "PauseRecording") << "no text: the previous one stays";
  EXPECT_FALSE(item.m_bEnableStop);
  // The tolerance allows only binary rounding, so a colour shortened to two decimals would fail.
  // One channel is checked for each status.
  EXPECT_NEAR(statusColourFor(kStatusRecording).blue, 0.9490, 1e-9);
  EXPECT_NEAR(statusColourFor(kStatusPaused).red, 0.8588, 1e-9);
  EXPECT_NEAR(statusColourFor(kStatusUnloaded).green, 0.5450, 1e-9);
}

}  // namespace
