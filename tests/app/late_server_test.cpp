// Start-up against an audio server that answers late: the window comes up
// without waiting for the handshake, and the device list fills once the
// server answers.
#include "app_fixture.h"

#include "ApplicationsController.h"
#include "Tool.h"
#include "test_env.h"
#include "ui_MainWindow.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QSlider>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

template <typename Done>
bool waitUntil(Done done, double seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A private PulseAudio server on a socket of its own, with two sine sources
// (the default "Late Mic" and "Late Line"), that can be stopped (SIGSTOP) so
// that it accepts connections but answers nothing until continued.
class LateServer {
 public:
  LateServer() {
    const fs::path dir = fs::path(earmark::test::caseDir()) / "late-server";
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    m_address = "unix:" + (dir / "native").string();
    const fs::path script = dir / "default.pa";
    std::ofstream(script) << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                          << (dir / "native").string() << "\n"
                          << "load-module module-null-sink sink_name=late_speaker\n"
                          << "load-module module-sine-source source_name=late_mic "
                             "source_properties=device.description=Late_Mic frequency=440\n"
                          << "load-module module-sine-source source_name=late_line "
                             "source_properties=device.description=Late_Line frequency=660\n"
                          << "set-default-source late_mic\n";
    const std::string run = (dir / "run").string(), pa = script.string();
    m_pid = fork();
    if (m_pid == 0) {
      setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
      unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the test's server owns the bus name
      execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no",
             "--exit-idle-time=-1", "--log-target=stderr", "--log-level=error", "-F", pa.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && m_pid > 0 && !answers(); ++i) {
      if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_pid = -1;  // it gave up
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~LateServer() {
    resume();
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }

  bool answers() const {
    const char* args[] = {"pactl", "-s", m_address.c_str(), "info", nullptr};
    std::string out;
    return earmark::test::runCommand(args, &out) == 0;
  }
  bool pactl(const char* a, const char* b, const char* c) const {
    const char* args[] = {"pactl", "-s", m_address.c_str(), a, b, c, nullptr};
    std::string out;
    return earmark::test::runCommand(args, &out) == 0;
  }
  const std::string& address() const { return m_address; }

  // Stops the server; a guard continues it should the test never do so, and
  // says whether it had to.
  void stop() {
    if (m_pid > 0) kill(m_pid, SIGSTOP);
    m_guard = std::thread([this] {
      std::unique_lock<std::mutex> hold(m_lock);
      if (!m_wake.wait_for(hold, std::chrono::seconds(120), [this] { return m_resumed; })) {
        m_guardContinued = true;
        kill(m_pid, SIGCONT);
      }
    });
  }
  void resume() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_resumed = true;
    }
    m_wake.notify_all();
    if (m_guard.joinable()) m_guard.join();
    if (m_pid > 0) kill(m_pid, SIGCONT);
  }
  bool guardContinued() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_guardContinued;
  }

 private:
  std::string m_address;
  pid_t m_pid = -1;
  std::thread m_guard;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_resumed = false, m_guardContinued = false;
};

// Points the next connections at `address`, and back when it goes.
class ServerAddress {
 public:
  explicit ServerAddress(const std::string& address) {
    if (const char* was = std::getenv("PULSE_SERVER")) m_was = was;
    m_had = std::getenv("PULSE_SERVER") != nullptr;
    setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~ServerAddress() {
    if (m_had)
      setenv("PULSE_SERVER", m_was.c_str(), 1);
    else
      unsetenv("PULSE_SERVER");
  }

 private:
  std::string m_was;
  bool m_had = false;
};

TEST_F(ShellTest, WindowComesUpBeforeTheServerAnswersAndTheListFillsWhenItDoes) {
  if (!earmark::test::haveProgram("pulseaudio")) GTEST_SKIP() << "no pulseaudio program";
  LateServer server;
  ASSERT_TRUE(server.answers()) << "the private server did not come up";
  ASSERT_TRUE(server.pactl("set-source-volume", "late_line", "50%"));
  // The remembered device is the second one, at half volume.
  fs::create_directories(Tool::appSupportPath());
  Tool::writeProfile("DeviceSourceName", PlistValue(std::string("late_line")));
  Tool::writeProfile("DeviceName", PlistValue(std::string("Late_Line")));

  server.stop();
  std::unique_ptr<MainControl> control;
  {
    // The device list's connection goes to the stopped server. The capture
    // engine, which connects on its own (and waits), uses the test's server.
    ServerAddress late(server.address());
    control = std::make_unique<MainControl>(&delegate,
                                            [this](const std::string& s) { steps.push_back(s); });
  }
  control->loadInterface();
  const Ui::MainWindow& ui = control->ui();
  ASSERT_NE(control->mainWindow(), nullptr);
  control->mainWindow()->show();
  QCoreApplication::processEvents();
  EXPECT_NE(position("awake.drop"), std::string::npos) << "start-up ran to its end";
  EXPECT_FALSE(server.guardContinued()) << "start-up hung on the server's handshake";
  EXPECT_TRUE(control->mainWindow()->isVisible());
  // A start that waited for the handshake would have given up on it by now.
  ASSERT_TRUE(control->device().waitingForAudioServer())
      << "start-up waited for the server's handshake";
  EXPECT_EQ(ui.deviceNameMenu->count(), 0) << "no devices while the server has not answered";
  EXPECT_FALSE(control->device().chosenDevice());

  // Record refuses with a clear text, as it does without a server.
  control->device().record();
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_NE(alerts->shown()[0].text.find("the audio server has not answered yet"),
            std::string::npos)
      << alerts->shown()[0].text;
  EXPECT_EQ(control->device().recordingState(), 0);

  server.resume();
  ASSERT_TRUE(waitUntil([&] { return ui.deviceNameMenu->count() >= 2; }))
      << "the list fills once the server answers";
  EXPECT_FALSE(control->device().waitingForAudioServer());
  EXPECT_EQ(entries(ui.deviceNameMenu).mid(0, 2), QStringList({"Late_Mic", "Late_Line"}))
      << "the inputs, then the outputs' monitors";
  EXPECT_EQ(ui.deviceNameMenu->currentText(), "Late_Line") << "the remembered device is restored";
  ASSERT_TRUE(control->device().chosenDevice());
  EXPECT_EQ(control->device().chosenDevice()->uid, "late_line");
  const QSlider* slider = ui.m_volSld;
  EXPECT_NEAR(slider->value(), slider->minimum() + 0.5 * (slider->maximum() - slider->minimum()), 1)
      << "the slider shows the device's volume";
  EXPECT_EQ(ui.m_stcStatus->text(), "Ready");
  // Its change events, subscribed to while it was connecting, arrive.
  ASSERT_TRUE(
      server.pactl("load-module", "module-sine-source",
                   "source_name=late_extra source_properties=device.description=Late_Extra"));
  EXPECT_TRUE(waitUntil([&] { return ui.deviceNameMenu->findText("Late_Extra") >= 0; }));
  control.reset();  // its connection to the private server goes before the server does
}

TEST_F(ShellTest, ApplicationRecordingStartsWhenTheServerAnswersNotBeforeTheWindow) {
  if (!earmark::test::haveProgram("pulseaudio")) GTEST_SKIP() << "no pulseaudio program";
  LateServer server;
  ASSERT_TRUE(server.answers()) << "the private server did not come up";
  server.stop();
  // Every connection, the capture engine's too, goes to the stopped server.
  ServerAddress late(server.address());
  auto control = std::make_unique<MainControl>(
      &delegate, [this](const std::string& s) { steps.push_back(s); });
  control->loadInterface();
  EXPECT_NE(position("awake.drop"), std::string::npos) << "start-up ran to its end";
  EXPECT_FALSE(server.guardContinued()) << "start-up hung on the server's handshake";
  ASSERT_TRUE(control->applications().serviceStarting())
      << "the window's set-up waited for the engine's start";
  EXPECT_FALSE(control->applications().serviceRunning());
  EXPECT_EQ(count("app.threads"), 0);

  server.resume();
  ASSERT_TRUE(waitUntil([&] { return control->applications().serviceRunning(); }))
      << "application recording starts once the server answers";
  EXPECT_FALSE(control->applications().serviceStarting());
  EXPECT_EQ(count("app.threads"), 1);
  EXPECT_FALSE(delegate.terminated());
  EXPECT_TRUE(alerts->shown().empty());
  control.reset();  // the engine's connection to the private server goes before the server does
}

}  // namespace
}  // namespace shelltest
