// The device menu over the audio server's sources (the private server of
// scripts/with-services: a sine source "mic", a null sink "speaker").
#include "app_fixture.h"

#include "test_env.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace shelltest {
namespace {

bool waitFor(const std::function<bool()>& done) {
  // The wait lasts five seconds at most, and a condition that already holds returns without
  // running events.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

TEST_F(ShellTest, DeviceMenuListsInputsAndSelectsTheDefault) {
  auto control = start();
  const Ui::MainWindow& ui = control->ui();
  ASSERT_TRUE(control->device().chosenDevice()) << "the default input is chosen";
  EXPECT_EQ(control->device().chosenDevice()->uid, "mic");
  const auto& uids = control->device().deviceUIDList();
  EXPECT_NE(std::find(uids.begin(), uids.end(), "mic"), uids.end());
  // The output's monitor is offered after the inputs, named after the output.
  const auto monitor = std::find(uids.begin(), uids.end(), "speaker.monitor");
  ASSERT_NE(monitor, uids.end());
  EXPECT_GT(monitor, std::find(uids.begin(), uids.end(), "mic"));
  // The uid list and the menu run in the same order, so the offset in one serves as the index in
  // the other.
  EXPECT_TRUE(ui.deviceNameMenu->itemText(int(monitor - uids.begin())).endsWith(" — what you hear"))
      << ui.deviceNameMenu->itemText(int(monitor - uids.begin())).toStdString();
  EXPECT_EQ(ui.deviceNameMenu->toolTip(), "Device UID = mic");
  EXPECT_EQ(ui.deviceNameMenu->currentIndex(),
            static_cast<int>(std::find(uids.begin(), uids.end(), "mic") - uids.begin()));
  // The sine source has no ports: one disabled entry.
  EXPECT_EQ(entries(ui.deviceSourceMenu), QStringList{"Audio Input"});
  EXPECT_FALSE(ui.deviceSourceMenu->isEnabled());
  // 0xFFFFFFFF is the answer for no data source, given both for the placeholder title and for an
  // empty one.
  EXPECT_EQ(control->device().getDataSource("Audio Input"), 0xFFFFFFFFu);
  EXPECT_EQ(control->device().getDataSource(""), 0xFFFFFFFFu);
}

// Three sources share one description, so the menu has to tell them apart; the modules are
// unloaded again afterwards and the names must leave the menu.
TEST_F(ShellTest, DevicesOfOneNameAreNumberedAndTheMenuFollowsTheServer) {
  auto control = start();
  const QComboBox* menu = control->ui().deviceNameMenu;
  std::vector<std::string> modules;
  for (const char* name : {"twin_a", "twin_b", "twin_c"}) {
    const std::string sourceName = std::string("source_name=") + name;
    // PulseAudio takes "description", PipeWire's pulse server the property list.
    std::string module =
        pactl({"load-module", "module-null-source", sourceName.c_str(), "description=Twin"});
    if (module.empty())
      module = pactl({"load-module", "module-null-source", sourceName.c_str(),
                      "source_properties=device.description=Twin"});
    if (module.empty()) break;
    // What pactl returned on loading identifies the module when it is unloaded.
    modules.push_back(module);
  }
  // The modules loaded so far are unloaded before skipping, since they live in the server and
  // would stay there for later tests.
  if (modules.size() < 3) {
    for (const std::string& m : modules) pactl({"unload-module", m.c_str()});
    GTEST_SKIP() << "this audio server has no module-null-source";
  }
  // Waits for the last number as well as the plain name, because the sources are loaded one by one
  // and an early look could find just one or two of them.
  EXPECT_TRUE(waitFor([&] {
    return entries(menu).count("Twin") == 1 && entries(menu).contains("Twin #3");
  })) << entries(menu).join(", ").toStdString();
  const QStringList shown = entries(menu);
  const int first = shown.indexOf("Twin");
  ASSERT_GE(first, 0);
  // The first keeps the bare title and numbering starts at #2; the three also stand next to each
  // other.
  EXPECT_EQ(shown.mid(first, 3), (QStringList{"Twin", "Twin #2", "Twin #3"}));
  EXPECT_EQ(control->device().chosenDevice()->uid, "mic") << "the chosen device stays chosen";

  for (const std::string& m : modules) pactl({"unload-module", m.c_str()});
  EXPECT_TRUE(waitFor([&] { return !entries(menu).contains("Twin"); }));
}

}  // namespace
}  // namespace shelltest
