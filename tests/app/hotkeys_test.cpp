// Global hot keys on the Xvfb of scripts/with-services --display: the real
// X11 service, key presses sent with XTest while a window of ours has the
// focus, and a second X client that takes a combination first.
#include "app_fixture.h"

#include "PropertyList.h"
#include "Tool.h"
#include "test_env.h"
#include "ui_MainWindow.h"
#include "x_client.h"

#include <X11/keysym.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

// Polls done and runs pending Qt events between polls, so work queued to this thread goes on while
// the test waits. The condition is tried before the deadline: one that already holds returns true
// with no events run.
bool waitFor(const std::function<bool()>& done, double seconds = 3) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

std::string hotKeyArchive() { return Tool::appSupportPath() + "/hotkey.archive"; }

// Reads the archive from disk on each call, so a check sees what was written rather than what the
// control keeps in memory. When no plist can be read the result is empty, which no expected record
// equals.
std::string stored(const std::string& slot) {
  const auto root = readPlistFile(hotKeyArchive());
  return root ? (*root)[slot].toString() : std::string();
}

class HotKeys : public ShellTest {
 protected:
  // A skip returns from SetUp and gtest then leaves out the test body, so the tests below can
  // count on a display and on xdotool for sendKeys.
  void SetUp() override {
    ShellTest::SetUp();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
      GTEST_SKIP() << "no X display (run under scripts/with-services --display)";
    if (!earmark::test::haveProgram("xdotool")) GTEST_SKIP() << "no xdotool";
  }
  // The text shown in a row: slot 0 is Record, 1 is Pause and 2 is Stop. The slot indexes the
  // array unchecked, so it must stay within 0 to 2.
  std::string text(const MainControl& control, int slot) const {
    const QLineEdit* fields[3] = {control.ui().m_hotKey_0, control.ui().m_hotKey_1,
                                  control.ui().m_hotKey_2};
    return fields[slot]->text().toStdString();
  }
};

TEST_F(HotKeys, FirstStartRegistersAndStoresTheDefaults) {
  ASSERT_FALSE(fs::exists(hotKeyArchive()));
  ASSERT_FALSE(fs::exists(Tool::appSupportPath() + "/schedule.arch"));
  auto control = start();
  EXPECT_TRUE(control->schedule().schedules().empty());
  // A record is Ctrl, Alt, Shift as 0 or 1, then the key's code. So 1,1,0,15 is Ctrl and Alt
  // without Shift on R, shown as Alt+Ctrl+R, because the text lists Shift, Alt, Ctrl in that
  // order.
  EXPECT_EQ(stored("HotKeyRecord"), "1,1,0,15");
  EXPECT_EQ(stored("HotKeyPause"), "1,1,0,35");
  EXPECT_EQ(stored("HotKeyStop"), "1,1,0,1");
  EXPECT_EQ(text(*control, 0), "Alt+Ctrl+R");
  EXPECT_EQ(text(*control, 1), "Alt+Ctrl+P");
  EXPECT_EQ(text(*control, 2), "Alt+Ctrl+S");
  // A reference of 0 stands for a slot with nothing registered, as the Wayland test below expects.
  for (int slot = 0; slot < 3; ++slot) EXPECT_NE(control->hotKeys().hotKeyRef(slot), 0u) << slot;
  const Ui::MainWindow& ui = control->ui();
  // The first digit in a box's name is the row and the second the modifier; box 2 is Shift, clear
  // here as the record's third field is 0.
  EXPECT_TRUE(ui.m_modifier_0_0->isChecked());
  EXPECT_TRUE(ui.m_modifier_0_1->isChecked());
  EXPECT_FALSE(ui.m_modifier_0_2->isChecked());
  EXPECT_EQ(ui.m_code_0->currentText(), "R");
  EXPECT_EQ(ui.m_code_0->count(), 87);
}

TEST_F(HotKeys, PressesStartPauseAndStopDeviceRecording) {
  auto control = start();
  const std::string take = earmark::test::caseDir() + "/out/take";
  control->ui().m_stcOutFile->setText(QString::fromStdString(take));
  // An ordinary key press goes to the focused window. The recorder reacts to it only through its
  // grab, which is what the state changes below prove.
  XClient focus;
  ASSERT_TRUE(focus.takeFocus()) << "a window of ours has the focus";

  ASSERT_TRUE(sendKeys("ctrl+alt+r"));
  // The states seen here are 0 for stopped, 1 for recording and 2 for paused. Each press waits for
  // its state before the next is sent, as the same key means start or resume depending on it.
  EXPECT_TRUE(waitFor([&] { return control->device().recordingState() == 1; })) << "Record key";
  ASSERT_TRUE(sendKeys("ctrl+alt+p"));
  EXPECT_TRUE(waitFor([&] { return control->device().recordingState() == 2; })) << "Pause key";
  ASSERT_TRUE(sendKeys("ctrl+alt+r"));
  EXPECT_TRUE(waitFor([&] { return control->device().recordingState() == 1; }))
      << "Record key resumes";
  ASSERT_TRUE(sendKeys("ctrl+alt+s"));
  EXPECT_TRUE(waitFor([&] { return control->device().recordingState() == 0; })) << "Stop key";
  EXPECT_TRUE(fs::exists(take + "." + control->device().outputExtName()));
  // A key of ours that is not registered does nothing.
  ASSERT_TRUE(sendKeys("ctrl+alt+p"));
  // The condition never holds, so this just runs events for 0.3 s and its result is of no use. It
  // gives a wrong reaction to Pause, pressed while nothing is recorded, time to show before the
  // state is checked.
  waitFor([] { return false; }, 0.3);
  EXPECT_EQ(control->device().recordingState(), 0);

  // A take onto the same name again: nothing is asked, the new take is numbered.
  const std::string first = take + "." + control->device().outputExtName();
  // Noted before the second take, so that the last check can tell an untouched file from one
  // written over.
  const auto firstSize = fs::file_size(first);
  ASSERT_TRUE(sendKeys("ctrl+alt+r"));
  EXPECT_TRUE(waitFor([&] { return control->device().recordingState() == 1; }))
      << "Record key again";
  ASSERT_TRUE(sendKeys("ctrl+alt+s"));
  EXPECT_TRUE(waitFor([&] { return control->device().recordingState() == 0; }));
  // gtest evaluates the message only on failure, that is when an alert exists, so front() is not
  // called on an empty list.
  EXPECT_TRUE(alerts->shown().empty()) << alerts->shown().front().text;
  EXPECT_TRUE(fs::exists(take + "(1)." + control->device().outputExtName()));
  EXPECT_EQ(fs::file_size(first), firstSize) << "the first take is left as it was";
}

TEST_F(HotKeys, ADefaultTakenByAnotherClientFallsBack) {
  // The grab must come before start(): X gives a key and modifier combination to one client at a
  // time, so the recorder's own request for it then fails.
  XClient other;
  ASSERT_TRUE(other.grab(XK_r, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1))
      << "the other client takes Ctrl+Alt+R";
  auto control = start();
  EXPECT_EQ(text(*control, 0), "Shift+Ctrl+R");
  // The fallback swaps Alt for Shift and keeps the key: 1,1,0,15 becomes 1,0,1,15. It is stored
  // too, not just used for this run.
  EXPECT_EQ(stored("HotKeyRecord"), "1,0,1,15");
  EXPECT_EQ(text(*control, 1), "Alt+Ctrl+P") << "the others keep their defaults";
}

TEST_F(HotKeys, EditingARowRegistersTheNewCombinationOrKeepsTheOld) {
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  const auto pauseRef = control->hotKeys().hotKeyRef(1);

  // Ctrl+Alt+R already belongs to Record: refused for Pause, which keeps its key.
  ui.m_code_1->setCurrentIndex(ui.m_code_1->findText("R"));
  // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the test
  // emits it. The same goes for setChecked and clicked below.
  emit ui.m_code_1->activated(ui.m_code_1->currentIndex());
  EXPECT_EQ(control->hotKeys().hotKeyRef(1), pauseRef);
  EXPECT_EQ(text(*control, 1), "Alt+Ctrl+P");
  EXPECT_EQ(stored("HotKeyPause"), "1,1,0,35");

  // No modifier ticked: nothing changes.
  ui.m_code_1->setCurrentIndex(ui.m_code_1->findText("P"));
  // Shift is clear from the default, so clearing these two leaves no modifier. The click is
  // emitted only once both are off.
  ui.m_modifier_1_0->setChecked(false);
  ui.m_modifier_1_1->setChecked(false);
  emit ui.m_modifier_1_1->clicked(false);
  EXPECT_EQ(control->hotKeys().hotKeyRef(1), pauseRef);
  EXPECT_EQ(stored("HotKeyPause"), "1,1,0,35");

  // Shift+Alt+Ctrl+P is free: registered, shown and stored; the old one is released.
  ui.m_modifier_1_0->setChecked(true);
  ui.m_modifier_1_1->setChecked(true);
  ui.m_modifier_1_2->setChecked(true);
  emit ui.m_modifier_1_2->clicked(true);
  EXPECT_NE(control->hotKeys().hotKeyRef(1), pauseRef);
  EXPECT_EQ(text(*control, 1), "Shift+Alt+Ctrl+P");
  EXPECT_EQ(stored("HotKeyPause"), "1,1,1,35");
  XClient other;
  // This grab can succeed only if the recorder has released its old combination, as X would refuse
  // a second client.
  EXPECT_TRUE(other.grab(XK_p, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1)) << "Ctrl+Alt+P was let go";
}

TEST_F(HotKeys, StoredKeysAreUsedAndMissingOrMalformedOnesGetDefaults) {
  Tool::setAppSuppportPath();
  // The first key is in lower case and must still be found as HotKeyRecord. HotKeyPause is left
  // out, so one archive covers a valid, a missing and a malformed record.
  ASSERT_TRUE(
      writePlistFile(hotKeyArchive(), PlistValue(PlistValue::Dict{
                                          {"hotkeyrecord", PlistValue("0,1,1,17")},  // Shift+Alt+T
                                          {"HotKeyStop", PlistValue("1,1,1")},       // three fields
                                      })));
  auto control = start();
  EXPECT_EQ(text(*control, 0), "Shift+Alt+T");
  EXPECT_EQ(text(*control, 1), "Alt+Ctrl+P");
  EXPECT_EQ(text(*control, 2), "Alt+Ctrl+S");
  // The defaults are also written back to the archive, in place of the missing record and the
  // malformed one.
  EXPECT_EQ(stored("HotKeyPause"), "1,1,0,35");
  EXPECT_EQ(stored("HotKeyStop"), "1,1,0,1");
}

// Built on ShellTest rather than HotKeys, so it runs without an X display or xdotool. The variable
// is set just around start(), which is where the choice against grabbing has to be made.
TEST_F(ShellTest, UnderWaylandNothingIsGrabbedAndTheTabNamesTheCommands) {
  setenv("WAYLAND_DISPLAY", "wayland-test", 1);
  auto control = start();
  unsetenv("WAYLAND_DISPLAY");
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(control->hotKeys().hotKeyRef(slot), 0u);
  EXPECT_NE(control->ui().lblHotKeys->text().indexOf("earmark --record"), -1);
  EXPECT_NE(control->ui().lblHotKeys->text().indexOf("earmark --stop"), -1);
  EXPECT_FALSE(fs::exists(hotKeyArchive())) << "nothing is stored";
  EXPECT_EQ(control->ui().m_hotKey_0->text(), "");
}

}  // namespace
}  // namespace shelltest
