// The record bin's table and buttons over real files in the test case's
// private HOME (Qt offscreen, no audio server): the bin after a restart,
// Delete's question (trash, remove, cancel) and Up and Down with the
// selection. Each "run" is a bin and its controller of their own over the
// window's table, as a new start of the program makes them.
#include "RecordBinController.h"
#include "Tool.h"
#include "app_fixture.h"
#include "recordBin.h"
#include "test_env.h"
#include "ui_MainWindow.h"

#include <QMainWindow>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using shelltest::ShellTest;

class RecordBinTest : public ShellTest {
 protected:
  void TearDown() override {
    controller.reset();
    window.reset();
    ShellTest::TearDown();
  }
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(Tool::setAppSuppportPath());
    folder = earmark::test::caseDir() + "/home/Music";
    fs::create_directories(folder);
    window = std::make_unique<QMainWindow>();
    ui.setupUi(window.get());
    startRun();
  }

  // A new run: a bin restored from the last one's file, shown in the table.
  void startRun() {
    controller.reset();
    bin = std::make_unique<recordBin>();
    controller = std::make_unique<RecordBinController>(*bin);
    controller->connectWindow(ui);
    controller->restoreEntries();
  }
  // A finished recording of the run, with its file.
  std::string addRecording(const std::string& name, bool recording = false) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
    auto entry = std::make_unique<fileItem>(folder, name, "mp3", "Tone", recording ? 7 : 0);
    entry->mRecording = recording;
    bin->add(std::move(entry));
    controller->updateFileItems();
    return path;
  }
  QTableWidget& table() { return *ui.m_tvRecordBin; }
  std::string shownNames() {
    std::string out;
    for (int row = 0; row < table().rowCount(); ++row)
      out += table().item(row, 0)->text().toStdString().substr(0, 1);
    return out;
  }
  void select(const std::set<int>& rows) {
    table().clearSelection();
    for (int row : rows)
      table().selectionModel()->select(table().model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  std::set<int> selected() {
    std::set<int> rows;
    for (const QModelIndex& index : table().selectionModel()->selectedRows())
      rows.insert(index.row());
    return rows;
  }
  static std::string trashed(const std::string& name) {
    return earmark::test::caseDir() + "/home/.local/share/Trash/files/" + name;
  }

  std::unique_ptr<QMainWindow> window;
  Ui::MainWindow ui;
  std::unique_ptr<recordBin> bin;
  std::unique_ptr<RecordBinController> controller;
  std::string folder;
};

TEST_F(RecordBinTest, TheBinIsBackAfterARestartWithoutTheFilesThatWentMeanwhile) {
  EXPECT_EQ(table().rowCount(), 0) << "a first run: an empty bin";
  const std::string first = addRecording("first.mp3");
  const std::string second = addRecording("second.mp3");
  fs::remove(first);
  startRun();
  ASSERT_EQ(table().rowCount(), 1);
  EXPECT_EQ(table().item(0, 0)->text().toStdString(), "second.mp3");
  EXPECT_EQ(table().item(0, 0)->toolTip().toStdString(), second);
  EXPECT_EQ(table().item(0, 2)->text().toStdString(), "4K");
  EXPECT_TRUE(fs::exists(RecordBinController::recordBinFile()));
}

TEST_F(RecordBinTest, DeleteAsksWhetherToTrashOrOnlyRemove) {
  const struct {
    const char* name;
    int answer;  // the button: 0 remove from the list, 1 move to the trash, 2 cancel
    bool entryLeft, fileInPlace, fileInTrash;
  } cases[] = {
      {"remove", 0, false, true, false},
      {"trash", 1, false, false, true},
      {"cancel", 2, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".mp3";
    const std::string file = addRecording(name);
    addRecording(std::string("other-") + name);
    alerts->addAnswer(c.answer);
    const size_t shown = alerts->shown().size();
    select({0});
    controller->btnFileDelete();
    ASSERT_EQ(alerts->shown().size(), shown + 1);
    const earmark::AlertRequest& asked = alerts->shown().back();
    EXPECT_EQ(asked.text,
              "Move \"" + name + "\" to the trash, or only remove it from the record bin?");
    EXPECT_EQ(asked.buttons,
              (std::vector<std::string>{"Remove from List", "Move to Trash", "Cancel"}));
    EXPECT_EQ(table().rowCount(), c.entryLeft ? 2 : 1);
    EXPECT_EQ(fs::exists(file), c.fileInPlace);
    EXPECT_EQ(fs::exists(trashed(name)), c.fileInTrash);
    // The bin on disk says the same after a restart.
    startRun();
    EXPECT_EQ(table().rowCount(), c.entryLeft ? 2 : 1);
    bin->removeFiles(bin->fullFileNames({0, 1}));
    controller->updateFileItems();
  }
}

TEST_F(RecordBinTest, DeletingSeveralOrOneStillRecording) {
  addRecording("a.mp3");
  addRecording("b.mp3");
  const std::string live = addRecording("c.mp3", true);
  select({0, 1, 2});
  controller->btnFileDelete();
  ASSERT_EQ(alerts->shown().size(), 1u) << "a recording in progress is refused before asking";
  EXPECT_EQ(alerts->shown()[0].text, "Please stop recording before deleting the file [c.mp3].");
  EXPECT_EQ(table().rowCount(), 3);
  EXPECT_TRUE(fs::exists(live));

  alerts->addAnswer(1);
  select({0, 1});
  controller->btnFileDelete();
  ASSERT_EQ(alerts->shown().size(), 2u);
  EXPECT_EQ(alerts->shown()[1].text,
            "Move the 2 selected files to the trash, or only remove them from the record bin?");
  EXPECT_EQ(shownNames(), "c");
  EXPECT_TRUE(fs::exists(trashed("a.mp3")));
  EXPECT_TRUE(fs::exists(trashed("b.mp3")));
  EXPECT_TRUE(selected().empty());
}

TEST_F(RecordBinTest, UpAndDownMoveTheSelectionWithTheRows) {
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"}) addRecording(name);
  const struct {
    std::set<int> select;  // empty: the selection the last press left
    bool up;
    const char* after;
    std::set<int> selectedAfter;
  } presses[] = {
      {{1}, true, "bacde", {0}},
      {{}, true, "bacde", {0}},  // at the top: nothing moves, the selection stays
      {{1, 2}, false, "bdace", {2, 3}},
      {{}, false, "bdeac", {3, 4}},  // pressed again: the block goes on down
      {{}, false, "bdeac", {3, 4}},
      {{1, 3}, true, "dbaec", {0, 2}},
      {{}, false, "bdeac", {1, 3}},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(p.after);
    if (!p.select.empty()) select(p.select);
    (p.up ? ui.m_btnFileUp : ui.m_btnFileDown)->click();
    EXPECT_EQ(shownNames(), p.after);
    EXPECT_EQ(selected(), p.selectedAfter);
  }
  startRun();
  EXPECT_EQ(shownNames(), "bdeac") << "the order is kept across a restart";
}

}  // namespace
