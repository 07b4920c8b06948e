// The tray's and the notifications' rules without a QApplication: what the
// icon shows and enables, what closing the window asks, and which notice is
// sent when.
#include "DesktopNotices.h"
#include "TrayState.h"

#include <gtest/gtest.h>

namespace {

using tray::Activity;
using tray::CloseQuestion;

// Each row gives one combination of recordings together with the answers tray::activity,
// tray::menuState and tray::closeQuestion must return for it.
struct TrayCase {
  const char* what;
  // The device's state comes first (0 idle, 1 recording, 2 paused), then whether an application
  // records, then whether a schedule does.
  tray::Recordings now;
  Activity activity;
  // The first three follow the device alone: an application's recording leaves record enabled and
  // stop disabled. stopAll is true in each row where something is under way, paused included.
  bool record, pause, stop, stopAll;
  CloseQuestion withTray, withoutTray;
};

// A running recording outranks a paused one: {2, false, false} is Paused, but {2, true, false} is
// Recording. Without a tray only an application's recording raises a question on closing.
const TrayCase kTrayCases[] = {
    {"nothing",
     {0, false, false},
     Activity::Rest,
     true,
     false,
     false,
     false,
     CloseQuestion::None,
     CloseQuestion::None},
    {"device recording",
     {1, false, false},
     Activity::Recording,
     false,
     true,
     true,
     true,
     CloseQuestion::KeepQuitOrCancel,
     CloseQuestion::None},
    {"device paused",
     {2, false, false},
     Activity::Paused,
     true,
     false,
     true,
     true,
     CloseQuestion::KeepQuitOrCancel,
     CloseQuestion::None},
    {"device paused, an application records",
     {2, true, false},
     Activity::Recording,
     true,
     false,
     true,
     true,
     CloseQuestion::KeepQuitOrCancel,
     CloseQuestion::QuitOrCancel},
    {"an application",
     {0, true, false},
     Activity::Recording,
     true,
     false,
     false,
     true,
     CloseQuestion::KeepQuitOrCancel,
     CloseQuestion::QuitOrCancel},
    {"a schedule",
     {0, false, true},
     Activity::Recording,
     true,
     false,
     false,
     true,
     CloseQuestion::KeepQuitOrCancel,
     CloseQuestion::None},
};

// These are plain functions of the state, so rows don't depend on each other and a failed row
// doesn't keep the later ones from running.
TEST(TrayState, IconMenuAndCloseQuestionFollowWhatRecords) {
  for (const TrayCase& c : kTrayCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tray::activity(c.now), c.activity);
    const tray::MenuState menu = tray::menuState(c.now);
    EXPECT_EQ(menu.record, c.record);
    EXPECT_EQ(menu.pause, c.pause);
    EXPECT_EQ(menu.stop, c.stop);
    EXPECT_EQ(menu.stopAll, c.stopAll);
    EXPECT_EQ(tray::closeQuestion(true, c.now), c.withTray);
    EXPECT_EQ(tray::closeQuestion(false, c.now), c.withoutTray);
  }
}

TEST(DesktopNotices, OnlyWhileTheUserIsAwayFromTheWindow) {
  const notices::Happening take{notices::Event::HotKeyTake, "/home/u/Music/take.wav", ""};
  struct Case {
    notices::WindowState window;
    bool told;
  };
  // Fields are visible, minimized, active. The minimised row keeps active true, so activity alone
  // can't decide that the user sees the window.
  const Case cases[] = {
      {{true, false, true}, false},   // in front
      {{true, false, false}, true},   // behind another window
      {{true, true, true}, true},     // minimised
      {{false, false, false}, true},  // hidden (in the tray)
  };
  for (const Case& c : cases)
    EXPECT_EQ(notices::noticeFor(take, c.window).has_value(), c.told)
        << c.window.visible << c.window.minimized << c.window.active;
}

TEST(DesktopNotices, EachEventNamesItsFileAndOffersItsFolder) {
  // Value-initialised, and it has to count as away, or no notice would come back below.
  const notices::WindowState hidden{};
  struct Case {
    notices::Event event;
    const char* summary;
    bool urgent;
  };
  const Case cases[] = {
      {notices::Event::ScheduleStarted, "Scheduled recording started", false},
      {notices::Event::ScheduleEnded, "Scheduled recording ended", false},
      {notices::Event::RecordingFailed, "Recording stopped", true},
      {notices::Event::ServerLost, "Recording stopped: the audio server went away", true},
      {notices::Event::HotKeyTake, "Recording saved", false},
  };
  for (const Case& c : cases) {
    const auto notice = notices::noticeFor({c.event, "/srv/rec/a b.wav", ""}, hidden);
    // Stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->summary, c.summary);
    EXPECT_NE(notice->body.find("/srv/rec/a b.wav"), std::string::npos) << notice->body;
    // The folder is what precedes the last slash; the space in the file name doesn't cut it.
    EXPECT_EQ(notice->folder, "/srv/rec");
    EXPECT_EQ(notice->urgent, c.urgent);
  }
}

TEST(DesktopNotices, ReasonFollowsTheFileAndMarkupIsShownAsText) {
  const auto notice =
      notices::noticeFor({notices::Event::ServerLost, "/tmp/<b>&co.wav", "Connection refused"}, {});
  ASSERT_TRUE(notice);
  // The ampersand has to be escaped once only: replacing it after the angle brackets would turn
  // &lt; into &amp;lt;.
  EXPECT_EQ(notice->body, "/tmp/&lt;b&gt;&amp;co.wav\nConnection refused");
  EXPECT_EQ(notice->folder, "/tmp");
}

}  // namespace
