// Control from the desktop against a real Earmark process on the private
// session bus of scripts/with-services: earmark --record, --pause, --stop and
// the State property with its PropertiesChanged signal.
#include "app_fixture.h"
#include "running_copy.h"

#include "RecorderBus.h"
#include "test_env.h"
#include "tone_input.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLineEdit>
#include <QStringList>
#include <QVariantMap>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace shelltest {
namespace {

namespace fs = std::filesystem;

const char* const kService = "org.example.Earmark";

std::string earmarkProgram() { return earmark::test::appDir() + "/earmark"; }

struct Outcome {
  int status = -1;
  std::string errors;  // standard error
};

// `earmark OPTION`, with its standard error.
Outcome control(const char* option) {
  Outcome out;
  int fds[2];
  if (pipe(fds) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  const std::string program = earmarkProgram();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(option), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc == 0) {
    char buf[1024];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.errors.append(buf, static_cast<size_t>(n));
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) out.status = WEXITSTATUS(status);
  }
  close(fds[0]);
  return out;
}

QString busState() {
  QDBusMessage get = QDBusMessage::createMethodCall(kService, "/org/example/Earmark",
                                                    "org.freedesktop.DBus.Properties", "Get");
  get << QStringLiteral("org.example.Earmark.Recorder") << QStringLiteral("State");
  const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(get);
  return reply.isValid() ? reply.value().variant().toString() : QString();
}

bool nameOwned() {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered(kService);
}

// The states announced by PropertiesChanged.
class StateSignals : public QObject {
  Q_OBJECT
 public:
  StateSignals() {
    QDBusConnection::sessionBus().connect(kService, "/org/example/Earmark",
                                          "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                          this, SLOT(changed(QString, QVariantMap, QStringList)));
  }
  QStringList states;
 public slots:
  void changed(const QString& interface, const QVariantMap& values, const QStringList&) {
    if (interface == "org.example.Earmark.Recorder" && values.contains("State"))
      states << values.value("State").toString();
  }
};

// The tone-fed input made the default source, so that a fresh Earmark records it.
class TimedDefaultInput {
 public:
  TimedDefaultInput() : m_previous(pactl({"get-default-source"})) {
    if (m_input.ready()) pactl({"set-default-source", m_input.source().c_str()});
  }
  ~TimedDefaultInput() {
    if (!m_previous.empty()) pactl({"set-default-source", m_previous.c_str()});
  }
  bool ready() const { return m_input.ready(); }

 private:
  std::string m_previous;
  ToneFedInput m_input{"earmark_cli", "CliInput"};
};

// The names of the windows on the X display (an alert of the copy shows there).
std::string windowNames() {
  const char* argv[] = {"xdotool", "search", "--name", ".", "getwindowname", "%@", nullptr};
  std::string out;
  earmark::test::runCommand(argv, &out);
  return out;
}

double duration(const std::string& file) {
  const char* argv[] = {
      "ffprobe",           "-v",         "error", "-show_entries", "format=duration", "-of",
      "default=nw=1:nk=1", file.c_str(), nullptr};
  std::string out;
  if (earmark::test::runCommand(argv, &out) != 0) return -1;
  return std::atof(out.c_str());
}

std::string recordedFile() {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(earmark::test::caseDir(), ec))
    if (entry.is_regular_file() &&
        entry.path().filename().string().rfind("audio recording", 0) == 0)
      return entry.path().string();
  return "";
}

// The process that owns the name on the bus; 0 when nobody does.
uint ownerPid() {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  if (!bus || !bus->isServiceRegistered(kService)) return 0;
  const QDBusReply<uint> pid = bus->servicePid(kService);
  return pid.isValid() ? pid.value() : 0;
}

// Asks for the name on the test's own connection with RequestName's flags;
// leaves the name's queue again when it goes, so later tests find it as it was.
class NameRequest {
 public:
  explicit NameRequest(uint flags) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName");
    call << QString::fromLatin1(kService) << flags;
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call);
    m_reply = reply.isValid() ? int(reply.value()) : -1;
  }
  ~NameRequest() { QDBusConnection::sessionBus().interface()->unregisterService(kService); }
  int reply() const { return m_reply; }  // 1 owner, 2 in the queue, 3 refused, 4 already owner

 private:
  int m_reply;
};

// `earmark OPTION` while this thread runs the event loop (the controller answers
// on it); the command's time in *seconds.
Outcome controlWhileRunning(const char* option, double* seconds) {
  Outcome out;
  std::atomic<bool> done{false};
  const auto started = std::chrono::steady_clock::now();
  std::thread command([&] {
    out = control(option);
    done = true;
  });
  waitFor([&] { return done.load(); }, 120);
  command.join();
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return out;
}

void hold(double seconds) {
  waitFor([] { return false; }, seconds);
}

TEST_F(ShellTest, SingleInstanceCheckIgnoresTheControlCommands) {
  earmark::ProcessInfo command = earmark::currentProcess();
  command.pid = 999999;
  command.arguments = {"--record"};
  processes->processes = {command};
  auto control = start();
  EXPECT_TRUE(alerts->shown().empty()) << "a control command is no other copy";
  EXPECT_TRUE(processes->signalled.empty());
}

TEST_F(ShellTest, CommandsWithoutARunningCopySayItIsNotRunning) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  ASSERT_FALSE(nameOwned());
  const Outcome out = control("--stop");
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.errors, "Earmark is not running\n");
}

TEST_F(ShellTest, CommandsDriveTheRunningCopysDeviceRecording) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  if (!earmark::test::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  TimedDefaultInput input;
  ASSERT_TRUE(input.ready());
  RunningEarmark app;
  ASSERT_TRUE(waitFor(nameOwned, 60)) << "the copy takes its name on the bus; it wrote:\n"
                                      << app.log() << "windows on the display:\n"
                                      << windowNames();
  // A first take within a second or two of the input's creation comes out
  // short on PulseAudio (seen: 2.6 s of 3 s); the timing is measured after that.
  hold(3);
  StateSignals announced;
  EXPECT_EQ(busState(), "Ready");

  const Outcome early = control("--pause");
  EXPECT_EQ(early.status, 2) << "pause while ready";
  EXPECT_EQ(early.errors, "Earmark is not recording\n");

  // Each command returns once the copy's state shows it; the stretches are
  // measured from those returns, so a slow machine does not move the figure.
  using clock = std::chrono::steady_clock;
  ASSERT_EQ(control("--record").status, 0);
  const auto recorded = clock::now();
  EXPECT_EQ(busState(), "Recording");
  hold(1.5);
  ASSERT_EQ(control("--pause").status, 0);
  const auto paused = clock::now();
  EXPECT_EQ(busState(), "Paused");
  hold(1.5);
  ASSERT_EQ(control("--record").status, 0) << "record resumes";
  const auto resumed = clock::now();
  EXPECT_EQ(busState(), "Recording");
  hold(1.5);
  ASSERT_EQ(control("--stop").status, 0);
  const auto stopped = clock::now();
  EXPECT_EQ(busState(), "Ready");
  const double stretches =
      std::chrono::duration<double>((paused - recorded) + (stopped - resumed)).count();
  EXPECT_EQ(control("--stop").status, 2) << "stop while ready";
  EXPECT_TRUE(app.alive()) << "the commands never end the running copy";

  waitFor([&] { return announced.states.size() >= 4; }, 3);
  EXPECT_EQ(announced.states, QStringList({"Recording", "Paused", "Recording", "Ready"}));

  const std::string file = recordedFile();
  ASSERT_FALSE(file.empty());
  EXPECT_NEAR(duration(file), stretches, 0.3) << "the two stretches without the paused one";
}

// Another client of the session bus asks for Earmark's name, replacing the
// owner: it is queued or refused, never the owner, and the commands still
// reach Earmark.
TEST_F(ShellTest, TheBusNameCannotBeTakenFromTheRunningCopy) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  TimedDefaultInput input;
  ASSERT_TRUE(input.ready());
  RunningEarmark app;
  ASSERT_TRUE(waitFor([&] { return ownerPid() == uint(app.pid()); }, 60))
      << "the copy takes its name on the bus; it wrote:\n"
      << app.log();
  hold(3);  // a first take right after the input's creation comes out short on PulseAudio
  const uint kReplaceExisting = 0x2, kDoNotQueue = 0x4;
  struct Case {
    const char* what;
    uint flags;
    int reply;
  };
  for (const Case& c : {Case{"replace, queued", kReplaceExisting, 2},
                        Case{"replace, not queued", kReplaceExisting | kDoNotQueue, 3}}) {
    SCOPED_TRACE(c.what);
    NameRequest taker(c.flags);
    EXPECT_EQ(taker.reply(), c.reply);
    EXPECT_EQ(ownerPid(), uint(app.pid())) << "Earmark still owns its name";
    EXPECT_EQ(busState(), "Ready") << "the State is Earmark's";
    const Outcome early = control("--stop");
    EXPECT_EQ(early.status, 2);
    EXPECT_EQ(early.errors, "Earmark is not recording\n") << "the command reaches Earmark";
  }
  // A record and its stop with a taker waiting in the queue.
  NameRequest waiting(kReplaceExisting);
  const Outcome recorded = control("--record");
  EXPECT_EQ(recorded.status, 0) << recorded.errors;
  EXPECT_EQ(busState(), "Recording");
  const Outcome stopped = control("--stop");
  EXPECT_EQ(stopped.status, 0) << stopped.errors;
  EXPECT_EQ(busState(), "Ready");
  EXPECT_EQ(ownerPid(), uint(app.pid()));
}

// "Quit and Relaunch" in a second copy: the old copy ends and the new one owns
// the name (it waited in the name's queue, never taking it over).
TEST_F(ShellTest, ARelaunchedCopyGetsTheNameWhenTheOldOneEnds) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  if (!earmark::test::haveProgram("xdotool")) GTEST_SKIP() << "no xdotool";
  RunningEarmark old;
  ASSERT_TRUE(waitFor([&] { return ownerPid() == uint(old.pid()); }, 60))
      << "the first copy takes its name on the bus; it wrote:\n"
      << old.log();
  RunningEarmark relaunched;  // the same program: it asks whether to quit and relaunch
  std::string question;
  ASSERT_TRUE(waitFor(
      [&] {
        const char* argv[] = {"xdotool", "search", "--pid", nullptr, "--name", "already", nullptr};
        const std::string pid = std::to_string(relaunched.pid());
        argv[3] = pid.c_str();
        question.clear();
        return earmark::test::runCommand(argv, &question) == 0 && !question.empty();
      },
      60))
      << "the second copy asks; windows on the display:\n"
      << windowNames();
  EXPECT_EQ(ownerPid(), uint(old.pid())) << "the question comes before the name is asked for";
  const std::string window = question.substr(0, question.find('\n'));
  const char* press[] = {"xdotool", "windowfocus", "--sync", window.c_str(),
                         "key",     "Return",      nullptr};
  ASSERT_EQ(earmark::test::runCommand(press), 0);  // "Quit and Relaunch", the default button
  EXPECT_TRUE(waitFor([&] { return old.ended(); }, 30)) << "the old copy ends";
  ASSERT_TRUE(waitFor([&] { return ownerPid() == uint(relaunched.pid()); }, 60))
      << "the relaunched copy owns the name; it wrote:\n"
      << relaunched.log();
  EXPECT_EQ(busState(), "Ready");
  const Outcome stopped = control("--stop");
  EXPECT_EQ(stopped.status, 2);
  EXPECT_EQ(stopped.errors, "Earmark is not recording\n") << "the command reaches the new copy";
}

// Records started from outside the window never ask: a second `earmark --record`
// onto the name the user typed takes the next free numbered name, and the
// first take stays as it was.
TEST_F(ShellTest, CommandsNeverAskAndNeverOverwriteAnEarlierTake) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  if (!earmark::test::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  TimedDefaultInput input;
  ASSERT_TRUE(input.ready());
  auto control = start();
  ControllerOnTheBus bus(*control);
  ASSERT_TRUE(bus.registered());
  hold(3);  // a first take right after the input's creation comes out short on PulseAudio
  const Ui::MainWindow& ui = control->ui();
  const int wav = ui.m_comOutType->findText("wav");
  ASSERT_GE(wav, 0);
  ui.m_comOutType->setCurrentIndex(wav);
  emit ui.m_comOutType->activated(wav);
  const std::string typed = earmark::test::caseDir() + "/takes/interview";
  ui.m_stcOutFile->setText(QString::fromStdString(typed));

  auto contents = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string first;
  for (const char* take : {"interview.wav", "interview(1).wav"}) {
    SCOPED_TRACE(take);
    double seconds = 0;
    const Outcome recorded = controlWhileRunning("--record", &seconds);
    EXPECT_EQ(recorded.status, 0) << recorded.errors;
    EXPECT_LT(seconds, 5.0) << "the command waits on nothing";
    std::printf("earmark --record answered in %.2f s\n", seconds);
    if (!first.empty())
      EXPECT_EQ(ui.m_stcOutFile->text().toStdString(), earmark::test::caseDir() + "/takes/" + take)
          << "the window shows the numbered name";
    hold(1.0);
    const Outcome stopped = controlWhileRunning("--stop", &seconds);
    EXPECT_EQ(stopped.status, 0) << stopped.errors;
    const std::string file = earmark::test::caseDir() + "/takes/" + take;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_GT(duration(file), 0.5);
    if (first.empty()) first = contents(file);
  }
  EXPECT_TRUE(alerts->shown().empty()) << alerts->shown().front().text;
  EXPECT_TRUE(contents(typed + ".wav") == first) << "the first take is left as it was";
}

}  // namespace
}  // namespace shelltest

#include "desktop_control_test.moc"
