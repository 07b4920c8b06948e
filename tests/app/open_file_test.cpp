// The command line as a user meets it, against the built program on the
// private session bus and X display of scripts/with-services: --help,
// --version and a wrong option; `earmark FILE` handing an audio file to the
// running copy's Editor tab, or starting a copy that opens it.
#include "app_fixture.h"
#include "running_copy.h"

#include "CommandLine.h"
#include "RecorderBus.h"
#include "Tool.h"
#include "TrayController.h"
#include "test_env.h"
#include "ui_MainWindow.h"
#include "zqprofile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLineEdit>
#include <QMainWindow>
#include <QTabWidget>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace shelltest {
namespace {

namespace fs = std::filesystem;

const char* const kService = "org.example.Earmark";

struct Finished {
  int status = -1;
  std::string out, err;
};

std::string readAll(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

// The environment of this process with `changes` applied ("" removes a name).
std::vector<std::string> environment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (!value.empty()) env.push_back(name + "=" + value);
  return env;
}

// `program args...` in `folder` (this process's own when empty), its output
// and error read to the end; stdout and stderr go to files so neither blocks.
Finished runProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::string& folder = "",
                    const std::map<std::string, std::string>& changes = {}) {
  Finished run;
  const std::string outFile = earmark::test::caseDir() + "/run.out";
  const std::string errFile = earmark::test::caseDir() + "/run.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = environment(changes);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  for (auto [file, text] : {std::pair{outFile, &run.out}, std::pair{errFile, &run.err}}) {
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd >= 0) {
      *text = readAll(fd);
      close(fd);
    }
  }
  return run;
}

std::string earmarkProgram() { return earmark::test::appDir() + "/earmark"; }

// The commands that never start the window: run with no display and no audio
// server to be had, so a window or a server connection would fail them.
const std::map<std::string, std::string> kNoDesktop = {{"DISPLAY", ""},
                                                       {"WAYLAND_DISPLAY", ""},
                                                       {"QT_QPA_PLATFORM", "xcb"},
                                                       {"PULSE_SERVER", "unix:/nonexistent"}};

TEST(CommandLine, HelpVersionAndAWrongOptionExitWithoutTheWindow) {
  const CProfile product(earmark::test::appDir().c_str());
  ASSERT_FALSE(product.GetAppName().empty()) << "the build's signed product file";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;     // exactly, when set
    std::string errHas;  // a part of standard error ("" for none at all)
  };
  const std::string usage = commandline::usage();
  const Case cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--version"}, 0, product.GetAppName() + " " + product.GetVer() + "\n", ""},
      {{"--bogus"}, 2, "", "earmark: unknown option '--bogus'\n" + usage},
      {{"--record", "take.mp3"}, 2, "", "--record takes no file"},
      {{"--help", "--bogus"}, 2, "", "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const Finished run = runProgram(earmarkProgram(), c.args, "", kNoDesktop);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    if (c.errHas.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
    }
  }
  EXPECT_EQ(product.GetVer(), "0.1");
  EXPECT_EQ(usage.rfind("Usage: earmark [FILE]\n", 0), 0u) << usage;
}

TEST(CommandLine, QtsOwnOptionsPassAndFilesFollowTheDoubleDash) {
  struct Case {
    std::vector<std::string> args;
    commandline::Action action;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {{}, commandline::Action::Window, {}},
      {{"-platform", "xcb", "a.mp3"}, commandline::Action::Window, {"a.mp3"}},
      {{"--platform=offscreen", "-session", "1234_5"}, commandline::Action::Window, {}},
      {{"--", "--record", "-x.ogg"}, commandline::Action::Window, {"--record", "-x.ogg"}},
      {{"--stop"}, commandline::Action::Control, {}},
      {{"--version", "a.mp3"}, commandline::Action::Version, {"a.mp3"}},
      {{"-x"}, commandline::Action::Wrong, {}},
  };
  for (const Case& c : cases) {
    const commandline::Parsed p = commandline::parse(c.args);
    EXPECT_EQ(p.action, c.action) << ::testing::PrintToString(c.args);
    if (c.action != commandline::Action::Wrong) {
      EXPECT_EQ(p.files, c.files);
    }
  }
}

// An audio file made with the ffmpeg program: 2 s of a tone, its format from the extension.
std::string makeAudio(const std::string& path) {
  const char* argv[] = {"ffmpeg",     "-v",    "error", "-y",
                        "-f",         "lavfi", "-i",    "sine=frequency=440:duration=2",
                        path.c_str(), nullptr};
  return earmark::test::runCommand(argv) == 0 ? path : "";
}

bool nameOwned() {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered(kService);
}

// A program run while this thread runs the event loop (the controller answers on it).
Finished runWhileAnswering(const std::string& program, const std::vector<std::string>& args,
                           const std::string& folder = "") {
  Finished run;
  std::atomic<bool> done{false};
  std::thread command([&] {
    run = runProgram(program, args, folder);
    done = true;
  });
  waitFor([&] { return done.load(); }, 60);
  command.join();
  return run;
}

TEST_F(ShellTest, AFileOnTheCommandLineOpensInTheRunningCopysEditor) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  if (!earmark::test::haveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const std::string dir = earmark::test::caseDir() + "/files";
  fs::create_directories(dir + "/inner");
  const std::string mp3 = makeAudio(dir + "/tone.mp3");
  const std::string m4a = makeAudio(dir + "/take two.m4a");
  const std::string wav = makeAudio(dir + "/tone.wav");
  const std::string video = dir + "/clip.mkv";
  {
    const char* argv[] = {"ffmpeg",      "-v",    "error", "-y",
                          "-f",          "lavfi", "-i",    "testsrc=duration=1:size=64x64",
                          "-f",          "lavfi", "-i",    "sine=duration=1",
                          video.c_str(), nullptr};
    ASSERT_EQ(earmark::test::runCommand(argv), 0);
  }
  ASSERT_FALSE(mp3.empty() || m4a.empty() || wav.empty());
  std::ofstream(dir + "/notes.mp3") << std::string(4096, 'x');

  auto control = start();
  ControllerOnTheBus bus(*control);
  ASSERT_TRUE(bus.registered());
  const Ui::MainWindow& ui = control->ui();
  control->tabView()->setCurrentWidget(ui.tabDevice);

  // An absolute path, then a relative one resolved against the caller's folder.
  struct Opened {
    std::string argument, folder, shown;
  };
  for (const Opened& o : {Opened{mp3, "", mp3}, Opened{"../take two.m4a", dir + "/inner", m4a}}) {
    SCOPED_TRACE(o.argument);
    const Finished run = runWhileAnswering(earmarkProgram(), {o.argument}, o.folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ui.m_edtInput->text().toStdString(), o.shown);
    EXPECT_EQ(control->tabView()->currentWidget(), ui.tabEditor) << "the Editor tab is in front";
    EXPECT_TRUE(ui.m_edtOutput->isEnabled()) << "the tab is ready for marking";
    control->tabView()->setCurrentWidget(ui.tabDevice);
  }

  // Refused by the caller: status 2 and the reason; the copy's Editor keeps its file.
  struct Refused {
    std::string argument, errHas;
  };
  for (const Refused& r : {Refused{dir + "/gone.mp3", dir + "/gone.mp3: no such file"},
                           Refused{"inner", dir + "/inner: not a regular file"},
                           Refused{dir + "/notes.mp3", "not an audio file"},
                           Refused{video, "not an audio file"}, Refused{wav, "cannot be edited"}}) {
    SCOPED_TRACE(r.argument);
    const Finished run = runWhileAnswering(earmarkProgram(), {r.argument}, dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(r.errHas), std::string::npos) << run.err;
    EXPECT_EQ(ui.m_edtInput->text().toStdString(), m4a);
  }

  // Refused by the copy itself, for any client of the bus: an error, not an
  // alert. Asked on a connection of its own from another thread, as another
  // program asks.
  for (const std::string& path : {std::string("tone.mp3"), wav, dir + "/gone.mp3"}) {
    SCOPED_TRACE(path);
    std::atomic<bool> done{false};
    QString errorName, errorText;
    std::thread client([&] {
      QDBusConnection other =
          QDBusConnection::connectToBus(QDBusConnection::SessionBus, "open-file-client");
      QDBusMessage call = QDBusMessage::createMethodCall(kService, "/org/example/Earmark",
                                                         "org.example.Earmark.Recorder", "Open");
      call << QString::fromStdString(path);
      const QDBusMessage reply = other.call(call, QDBus::Block, 20000);
      errorName = reply.errorName();
      errorText = reply.errorMessage();
      done = true;
    });
    waitFor([&] { return done.load(); }, 30);
    client.join();
    QDBusConnection::disconnectFromBus("open-file-client");
    EXPECT_EQ(errorName.toStdString(), "org.example.Earmark.Error.CannotOpen");
    EXPECT_NE(errorText.indexOf(QString::fromStdString(path)), -1) << errorText.toStdString();
  }
  EXPECT_EQ(ui.m_edtInput->text().toStdString(), m4a);
  EXPECT_TRUE(alerts->shown().empty()) << alerts->shown().front().text;
}

// `earmark` while this test's controller answers as the running copy: its
// window hidden in the tray comes back and the new process ends at once. A
// window not hidden, or a caller on another display or none, is left alone.
TEST_F(ShellTest, StartingAgainShowsTheWindowHiddenInTheTray) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  auto control = start();
  ControllerOnTheBus bus(*control);
  ASSERT_TRUE(bus.registered());
  QMainWindow* window = control->mainWindow();
  window->show();
  control->tray().hideWindow();
  ASSERT_FALSE(window->isVisible());

  // Under timeout: a process that went on to start ends with 124.
  const Finished run =
      runWhileAnswering("/usr/bin/timeout", {"-s", "KILL", "20", earmarkProgram()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(window->isVisible());

  // Asked on a connection of its own from another thread, as another program
  // asks: 1 or 0 as answered, -1 for no answer.
  auto ask = [](const QString& desktop) {
    std::atomic<bool> done{false};
    int answer = -1;
    std::thread client([&] {
      QDBusConnection other =
          QDBusConnection::connectToBus(QDBusConnection::SessionBus, "show-window-client");
      QDBusMessage call = QDBusMessage::createMethodCall(
          kService, "/org/example/Earmark", "org.example.Earmark.Recorder", "ShowWindow");
      call << desktop;
      const QDBusReply<bool> reply = other.call(call, QDBus::Block, 20000);
      if (reply.isValid()) answer = reply.value() ? 1 : 0;
      done = true;
    });
    waitFor([&] { return done.load(); }, 30);
    client.join();
    QDBusConnection::disconnectFromBus("show-window-client");
    return answer;
  };
  const QString here = desktopbus::sessionDesktop();
  ASSERT_FALSE(here.isEmpty());
  struct Case {
    const char* what;
    bool hidden;
    QString desktop;
    int answer;
  };
  for (const Case& c :
       {Case{"shown already", false, here, 0},
        Case{"another display", true, QStringLiteral("x11::99"), 0},
        Case{"no display", true, QString(), 0}, Case{"hidden, this display", true, here, 1}}) {
    SCOPED_TRACE(c.what);
    if (c.hidden)
      control->tray().hideWindow();
    else
      window->show();
    EXPECT_EQ(ask(c.desktop), c.answer);
    EXPECT_EQ(window->isVisible(), !c.hidden || c.answer == 1);
  }
}

// No copy runs: `earmark FILE` starts one (a copy of the program under a name
// of its own, as the other desktop tests do), which opens the file in its
// Editor tab; a second `earmark FILE` then hands its file to that copy.
TEST_F(ShellTest, AFileOnTheCommandLineStartsACopyThatOpensIt) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  if (!earmark::test::haveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  ASSERT_FALSE(nameOwned());
  const std::string dir = earmark::test::caseDir() + "/files";
  fs::create_directories(dir);
  const std::string ogg = makeAudio(dir + "/tone.ogg");
  const std::string mp3 = makeAudio(dir + "/tone.mp3");
  ASSERT_FALSE(ogg.empty() || mp3.empty());
  int editorTab = -1;
  {
    QMainWindow window;
    Ui::MainWindow ui;
    ui.setupUi(&window);
    editorTab = ui.m_tabView->indexOf(ui.tabEditor);
  }

  RunningEarmark copy({"tone.ogg"}, dir);  // relative to the folder it starts in
  auto logText = [&] { return copy.log(); };

  EXPECT_TRUE(waitFor(nameOwned, 60)) << "the copy starts; it wrote:\n" << logText();
  EXPECT_TRUE(waitFor(
      [&] {
        const PlistValue tab = Tool::readProfile("TableItemIndex");
        return tab.type() == PlistValue::Type::Integer && tab.toInteger() == editorTab;
      },
      30))
      << "the copy shows its Editor tab; it wrote:\n"
      << logText();
  const Finished second = runProgram(earmarkProgram(), {mp3});
  EXPECT_EQ(second.status, 0) << "handed to the copy that started: " << second.err;
  EXPECT_EQ(logText().find("earmark:"), std::string::npos) << logText();
}

}  // namespace
}  // namespace shelltest
