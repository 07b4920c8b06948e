// Shared set-up of the shell's tests: one QApplication (offscreen), the app
// folder of the build as the executable's folder, a scripted alert answerer
// and a process list without this binary's siblings.
#pragma once

#include "Alert.h"
#include "MainControl.h"
#include "ProcessList.h"
#include "kqAudioRecorderAppDelegate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QStringList>

#include <signal.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace shelltest {

QApplication& application();

// Runs pactl with the arguments; its output without the line end, empty on failure.
std::string pactl(std::vector<const char*> args);

// The titles of a pop-up menu's entries.
QStringList entries(const QComboBox* list);

// A fixed process list; signals are recorded, never sent. With endOnTerm a
// process leaves the list at SIGTERM, as one that quits when asked.
class FakeProcessList : public earmark::ProcessList {
 public:
  mutable std::vector<earmark::ProcessInfo> processes;
  mutable std::vector<std::pair<pid_t, int>> signalled;
  bool endOnTerm = false;
  std::vector<earmark::ProcessInfo> running() const override { return processes; }
  int sendSignal(pid_t pid, int signal) const override {
    signalled.emplace_back(pid, signal);
    if (endOnTerm && signal == SIGTERM)
      for (auto it = processes.begin(); it != processes.end(); ++it)
        if (it->pid == pid) {
          processes.erase(it);
          break;
        }
    return 0;
  }
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A controller with its interface loaded; steps go to `steps`.
  std::unique_ptr<MainControl> start();
  int count(const std::string& step) const;
  size_t position(const std::string& step) const;  // first index, or npos

  kqAudioRecorderAppDelegate delegate;
  std::vector<std::string> steps;
  std::shared_ptr<earmark::ScriptedAlertPresenter> alerts;
  FakeProcessList* processes = nullptr;

 private:
  std::unique_ptr<earmark::ScopedAlertPresenter> m_alertScope;
};

// A media file's length in seconds as ffprobe reads it; -1 when it cannot.
double probedDuration(const std::string& file);

// Runs the event loop until `done` holds; false once `seconds` have passed.
bool waitFor(const std::function<bool()>& done, double seconds);

}  // namespace shelltest
