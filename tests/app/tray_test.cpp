// The tray icon and the desktop's notifications under Xvfb (Qt's xcb
// platform), with the tests' own StatusNotifierItem watcher and notification
// server on the private session bus (desktop_services.h): the icon registers,
// its menu's Record and Stop make a take in a real Earmark process, closing the
// window while recording keeps recording in the tray, and notices arrive only
// while the window is not in front.
#include "app_fixture.h"
#include "desktop_services.h"
#include "running_copy.h"
#include "x_client.h"

#include "DesktopNotices.h"
#include "KeyCode.h"
#include "MySchedule.h"
#include "RecordingEnd.h"
#include "TrayController.h"
#include "test_env.h"
#include "ui_MainWindow.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMainWindow>

#include <QDBusConnectionInterface>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Handed to posix_spawn so that the watcher gets this process's environment, and with it the
// address of the same session bus.
extern char** environ;

namespace shelltest {
namespace {

namespace fs = std::filesystem;

// The watcher program, from before the first test to the end of the process:
// Qt asks once per process whether there is a tray.
class WatcherProgram : public ::testing::Environment {
 public:
  void SetUp() override {
    char* argv[] = {const_cast<char*>(SNI_WATCHER_PROGRAM), nullptr};
    // posix_spawn returns an error number and may leave the pid undefined on failure. It is set to
    // -1 here so that neither the wait below nor TearDown takes it for a running process.
    if (posix_spawn(&m_pid, SNI_WATCHER_PROGRAM, nullptr, nullptr, argv, environ) != 0) m_pid = -1;
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // Polls for up to about 10 s, 100 times 0.1 s, until the watcher owns its bus name. Running
    // out of time reports nothing here; the check in TrayTest's SetUp then fails each test.
    for (int i = 0; i < 100 && m_pid > 0 && bus; ++i) {
      if (bus->isServiceRegistered("org.kde.StatusNotifierWatcher")) return;
      usleep(100000);
    }
  }
  void TearDown() override {
    // This guard matters because kill with a pid of -1 would signal every process the user may
    // signal.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    // Collects the ended child, so it doesn't stay behind as a zombie.
    waitpid(m_pid, nullptr, 0);
  }

 private:
  pid_t m_pid = -1;
};
::testing::Environment* const kWatcher = ::testing::AddGlobalTestEnvironment(new WatcherProgram);

class TrayTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // The pointer is tested first because there is no bus interface without a connection. A fatal
    // failure in SetUp makes GoogleTest skip the test body, so the tests can rely on the watcher
    // being there.
    ASSERT_TRUE(bus && bus->isServiceRegistered("org.kde.StatusNotifierWatcher"))
        << "no session bus, or the watcher did not start";
  }
};

// A schedule of the chosen input that starts now and ends in `seconds`.
MySchedule& planNow(MainControl& control, const std::string& folder, double seconds) {
  // With no device chosen the schedule gets id 0 and an empty uid, so the pointer is not followed
  // in that case.
  const auto& device = control.device().chosenDevice();
  auto s = std::make_unique<MySchedule>(scheduleNow(), folder, "planned.m4a",
                                        device ? device->deviceID : 0, device ? device->uid : "",
                                        0xFFFFFFFF, 1.0f, control.device().construcASBD());
  s->setEndDate(scheduleNow() + seconds);
  // `s` is empty after the move, which is why the schedule is returned through the list. The list
  // owns it, so the reference is good only as long as the schedule stays there.
  control.schedule().schedules().push_back(std::move(s));
  control.schedule().schedulesChanged();
  return *control.schedule().schedules().back();
}

// The bus name of the item that process `pid` registered; empty for none.
QString itemOf(long pid) {
  // Matches by the process behind the bus name, because the name alone doesn't tell this test's
  // own icon from that of a separately started copy.
  for (const QString& name : registeredTrayItems())
    if (ownerPid(name) == pid) return name;
  return {};
}

QString busState() {
  QDBusMessage get = QDBusMessage::createMethodCall("org.example.Earmark", "/org/example/Earmark",
                                                    "org.freedesktop.DBus.Properties", "Get");
  get << QStringLiteral("org.example.Earmark.Recorder") << QStringLiteral("State");
  // The call blocks until it is answered. An error, as while the copy is still starting, gives an
  // empty string that equals neither "Ready" nor "Recording", so a caller's waitFor just polls
  // again.
  const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(get);
  return reply.isValid() ? reply.value().variant().toString() : QString();
}

std::vector<std::string> takes() {
  std::vector<std::string> found;
  std::error_code ec;
  // With the error code, a folder that can't be opened gives an empty walk and no exception. rfind
  // with position 0 matches only names that begin with "audio recording".
  for (const auto& entry : fs::recursive_directory_iterator(earmark::test::caseDir(), ec))
    if (entry.is_regular_file() &&
        entry.path().filename().string().rfind("audio recording", 0) == 0)
      found.push_back(entry.path().string());
  return found;
}

TEST_F(TrayTest, TheIconRegistersAndItsMenusRecordAndStopMakeATake) {
  RunningEarmark copy;
  ASSERT_TRUE(waitFor([&] { return !itemOf(copy.pid()).isEmpty(); }, 30))
      << "no StatusNotifierItem registered\n"
      << copy.log();
  // The icon and the recorder's state are waited for separately, since a registered icon doesn't
  // yet mean that recording can start.
  ASSERT_TRUE(waitFor([] { return busState() == "Ready"; }, 30)) << copy.log();
  TrayMenu menu(itemOf(copy.pid()));
  ASSERT_TRUE(menu.load()) << copy.log();
  for (const char* label :
       {"Record", "Pause", "Stop", "Stop all recordings", "Hide Window", "Quit"})
    EXPECT_TRUE(menu.find(label)) << label;
  // Fatal, unlike the label checks, because the rest of the test clicks this entry.
  ASSERT_TRUE(menu.find("Record")->enabled);
  EXPECT_FALSE(menu.find("Stop")->enabled) << "nothing to stop at rest";

  ASSERT_TRUE(menu.click("Record"));
  ASSERT_TRUE(waitFor([] { return busState() == "Recording"; }, 10)) << copy.log();
  // The condition is never true, so this simply lets 2.5 s of recording pass; its result is meant
  // to be ignored.
  waitFor([] { return false; }, 2.5);
  // The menu holds what the last load read, so it is loaded again to see the entries change with
  // the recording state.
  ASSERT_TRUE(menu.load());
  EXPECT_TRUE(menu.find("Stop")->enabled);
  EXPECT_FALSE(menu.find("Record")->enabled);
  ASSERT_TRUE(menu.click("Stop"));
  ASSERT_TRUE(waitFor([] { return busState() == "Ready"; }, 10)) << copy.log();
  const std::vector<std::string> files = takes();
  ASSERT_EQ(files.size(), 1u) << copy.log();
  // About 2.5 s were recorded. The limit of 1.5 leaves a second for starting and stopping.
  EXPECT_GT(probedDuration(files[0]), 1.5) << files[0];
}

TEST_F(TrayTest, ClosingTheWindowWhileRecordingKeepsRecordingInTheTray) {
  auto control = start();
  QMainWindow* window = control->mainWindow();
  window->show();
  ASSERT_TRUE(control->tray().shown()) << "the watcher's host makes a tray";
  EXPECT_TRUE(waitFor([] { return !itemOf(getpid()).isEmpty(); }, 10))
      << "this process's icon registers";

  control->device().recordFromOutside();
  ASSERT_EQ(control->device().recordingState(), 1);
  // Read while the take is running, so the file can be found after the stop.
  const std::string file = control->device().takePath();
  // Queued before the close, because the question is asked and answered inside window->close().
  alerts->addAnswer(tray::kKeepRecording);
  // A refused close returns false although the window disappears: it is hidden and the application
  // goes on, as the checks below tell apart.
  EXPECT_FALSE(window->close()) << "the close is refused";
  ASSERT_FALSE(alerts->shown().empty());
  EXPECT_EQ(alerts->shown().back().buttons,
            (std::vector<std::string>{"Cancel", "Quit", "Keep Recording"}));
  EXPECT_FALSE(window->isVisible()) << "hidden into the tray";
  EXPECT_FALSE(delegate.terminated());
  EXPECT_EQ(control->device().recordingState(), 1) << "still recording";

  waitFor([] { return false; }, 2.0);
  EXPECT_EQ(control->device().recordingState(), 1);
  control->tray().showWindow();
  EXPECT_TRUE(window->isVisible());
  control->device().stop();
  // Probed after stop(), when the file is finished. The 2 s wait above makes more than 1.5 s
  // certain even with a slow start.
  EXPECT_GT(probedDuration(file), 1.5) << file;

  // At rest the close asks nothing more than before.
  const size_t asked = alerts->shown().size();
  control->tray().hideWindow();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(alerts->shown().size(), asked);
}

TEST_F(TrayTest, StopAllEndsTheDeviceTakeAndARunningScheduleForGood) {
  auto control = start();
  control->mainWindow()->show();
  ASSERT_TRUE(waitFor([] { return !itemOf(getpid()).isEmpty(); }, 10));
  TrayMenu menu(itemOf(getpid()));
  control->device().recordFromOutside();
  ASSERT_EQ(control->device().recordingState(), 1);
  const std::string folder = earmark::test::caseDir() + "/planned";
  fs::create_directories(folder);
  // An end 30 s away lies well beyond the rest of the test, so a recorder seen to be gone was
  // stopped by the menu and not by the schedule running out.
  MySchedule& planned = planNow(*control, folder, 30);
  // A schedule has a recorder only while it records, so null serves as the sign of "not running"
  // both here and after the stop.
  ASSERT_TRUE(waitFor([&] { return planned.recorder() != nullptr; }, 5));
  waitFor([] { return false; }, 2.0);
  ASSERT_TRUE(menu.load());
  // find() gives a pointer, tested first so that a missing entry fails the check instead of being
  // followed.
  ASSERT_TRUE(menu.find("Stop all recordings") && menu.find("Stop all recordings")->enabled);

  ASSERT_TRUE(menu.click("Stop all recordings"));
  EXPECT_TRUE(waitFor([&] { return control->device().recordingState() == 0; }, 5));
  EXPECT_TRUE(waitFor([&] { return planned.recorder() == nullptr; }, 5));
  waitFor([] { return false; }, 1.0);  // monitor passes
  EXPECT_EQ(planned.recorder(), nullptr) << "not started again before its end";
  EXPECT_GT(probedDuration(folder + "/planned.m4a"), 1.0)
      << fs::file_size(folder + "/planned.m4a") << " bytes";
  ASSERT_TRUE(menu.load());
  EXPECT_FALSE(menu.find("Stop all recordings")->enabled);
}

TEST_F(TrayTest, NoticesArriveOnlyWhileTheWindowIsNotInFront) {
  NotificationServer server;
  ASSERT_TRUE(server.registered());
  auto control = start();
  QMainWindow* window = control->mainWindow();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }, 10));

  // In front: the alert only.
  control->device().recordFromOutside();
  ASSERT_EQ(control->device().recordingState(), 1);
  // Reports the end of the current recording as if the server had gone away, without touching the
  // real server. The serial names the take that is meant.
  control->device().recordingEndedByItself(control->device().recordingSerial(),
                                           {RecordingEnd::Cause::ServerLost, "Connection refused"});
  // That nothing arrives can only be shown by letting some time pass.
  waitFor([] { return false; }, 1.0);
  // The message after << is built only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(server.calls.empty()) << server.calls.front().summary.toStdString();
  EXPECT_FALSE(alerts->shown().empty()) << "the alert is shown as before";

  // Behind another window: told.
  XClient other;
  // A separate X client takes the focus, so that the window stays visible but is no longer the
  // active one.
  ASSERT_TRUE(other.takeFocus());
  ASSERT_TRUE(waitFor([&] { return !window->isActiveWindow(); }, 10));
  control->device().recordFromOutside();
  ASSERT_EQ(control->device().recordingState(), 1);
  const std::string lost = control->device().takePath();
  control->device().recordingEndedByItself(control->device().recordingSerial(),
                                           {RecordingEnd::Cause::ServerLost, "Connection refused"});
  ASSERT_TRUE(waitFor([&] { return server.calls.size() == 1; }, 5));
  // A reference into the list of calls, used only up to the next notice, as a growing list may
  // move its elements.
  const NotificationServer::Call& ended = server.calls[0];
  EXPECT_EQ(ended.summary, "Recording stopped: the audio server went away");
  EXPECT_TRUE(ended.body.contains(QString::fromStdString(lost))) << ended.body.toStdString();
  EXPECT_EQ(ended.icon, "org.example.Earmark");
  EXPECT_EQ(ended.hints.value("desktop-entry").toString(), "org.example.Earmark");
  // Urgency 2 is "critical" in the desktop notification protocol.
  EXPECT_EQ(ended.hints.value("urgency").toInt(), 2);
  EXPECT_EQ(ended.actions, (QStringList{"open-folder", "Open folder"}));

  // Hidden: a take the stop hot key saved, and a schedule's start and end.
  control->tray().hideWindow();
  control->device().recordFromOutside();
  ASSERT_EQ(control->device().recordingState(), 1);
  const std::string take = control->device().takePath();
  // Calls the handler directly, so no key has to be grabbed or pressed.
  control->hotKeys().MyHotKeyHandler(hotkey::kStop);
  ASSERT_TRUE(waitFor([&] { return server.calls.size() == 2; }, 5));
  EXPECT_EQ(server.calls[1].summary, "Recording saved");
  EXPECT_TRUE(server.calls[1].body.contains(QString::fromStdString(take)));

  // "Open folder" opens the take's folder; an id this copy did not send opens nothing.
  const std::string bin = earmark::test::caseDir() + "/bin", opened = bin + "/opened";
  fs::create_directories(bin);
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << opened << "'\n";
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  waitFor([] { return false; }, 0.5);  // this copy reads the id from the server's reply
  // The unknown id goes first, followed by id 2, the "Recording saved" notice. If 99 opened
  // something too, the file would hold a second line and the exact comparison below would fail.
  server.invokeAction(99, "open-folder");
  server.invokeAction(2, "open-folder");
  EXPECT_TRUE(waitFor([&] { return fs::exists(opened); }, 5));
  // Leaves time for an unwanted second line to be written before the file is read.
  waitFor([] { return false; }, 0.5);
  setenv("PATH", path.c_str(), 1);
  std::ifstream read(opened);
  const std::string lines((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
  EXPECT_EQ(lines, fs::path(take).parent_path().string() + "\n");

  const std::string folder = earmark::test::caseDir() + "/planned";
  fs::create_directories(folder);
  // A schedule of 2 s gives two notices, its start and its end, which takes the count from 2 to 4.
  planNow(*control, folder, 2);
  ASSERT_TRUE(waitFor([&] { return server.calls.size() == 4; }, 8));
  EXPECT_EQ(server.calls[2].summary, "Scheduled recording started");
  EXPECT_EQ(server.calls[3].summary, "Scheduled recording ended");
  for (size_t i : {2u, 3u}) {
    EXPECT_TRUE(server.calls[i].body.contains(QString::fromStdString(folder + "/planned.m4a")))
        << server.calls[i].body.toStdString();
    EXPECT_TRUE(server.calls[i].actions.contains("open-folder"));
  }
}

}  // namespace
}  // namespace shelltest
