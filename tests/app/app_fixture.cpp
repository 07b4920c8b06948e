#include "app_fixture.h"

#include "ApplicationsController.h"
#include "Tool.h"
#include "test_env.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace shelltest {

// QApplication keeps references to argc and argv, so both are static and outlive this call.
QApplication& application() {
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // The desktop's tests run their widgets on the X display when there is one.
    const char* onDisplay = std::getenv("EARMARK_TEST_QPA_ON_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that.
    if (onDisplay && *onDisplay && display && *display) setenv("QT_QPA_PLATFORM", onDisplay, 1);
    auto* a = new QApplication(argc, argv);
    a->setQuitOnLastWindowClosed(false);
    return a;
  }();
  return *app;
}

std::string pactl(std::vector<const char*> args) {
  args.insert(args.begin(), "pactl");
  args.push_back(nullptr);
  std::string out;
  if (earmark::test::runCommand(args.data(), &out) != 0) return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

QStringList entries(const QComboBox* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
  return out;
}

void ShellTest::SetUp() {
  application();
  Tool::setExePath(earmark::test::appDir());
  alerts = std::make_shared<earmark::ScriptedAlertPresenter>();
  m_alertScope = std::make_unique<earmark::ScopedAlertPresenter>(alerts);
  auto list = std::make_unique<FakeProcessList>();
  // The raw pointer is taken before ownership moves on; tests may use it until TearDown replaces
  // the list.
  processes = list.get();
  earmark::setProcessList(std::move(list));
}

void ShellTest::TearDown() {
  earmark::setProcessList(nullptr);
  m_alertScope.reset();
  Tool::setExePath("");
}

std::unique_ptr<MainControl> ShellTest::start() {
  // The callback captures the fixture, so the controller must be destroyed before the fixture is.
  auto control = std::make_unique<MainControl>(
      &delegate, [this](const std::string& s) { steps.push_back(s); });
  control->loadInterface();
  // The device list fills once the audio server has answered the start's connect.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // So does application recording once the engine's start has answered.
  while ((control->device().waitingForAudioServer() || control->applications().serviceStarting()) &&
         std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::processEvents();  // the queued fill
  return control;
}

int ShellTest::count(const std::string& step) const {
  return static_cast<int>(std::count(steps.begin(), steps.end(), step));
}

// npos is larger than any index, so a check that one step precedes another also passes when the
// later one is absent.
size_t ShellTest::position(const std::string& step) const {
  auto it = std::find(steps.begin(), steps.end(), step);
  return it == steps.end() ? std::string::npos : static_cast<size_t>(it - steps.begin());
}

bool waitFor(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    // The condition is tested before the deadline, so one that already holds succeeds even with
    // zero seconds.
    if (std::chrono::steady_clock::now() >= until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace shelltest

namespace shelltest {

double probedDuration(const std::string& file) {
  // The "default=nw=1:nk=1" format drops the section wrapper and the key, leaving a bare number
  // such as 3.512 for atof.
  const char* argv[] = {
      "ffprobe",           "-v",         "error", "-show_entries", "format=duration", "-of",
      "default=nw=1:nk=1", file.c_str(), nullptr};
  std::string out;
  if (earmark::test::runCommand(argv, &out) != 0) return -1;
  return std::atof(out.c_str());
}

}  // namespace shelltest
