// The record bin of the Applications tab: its table and its five buttons
// (play, reveal, up, down, delete) over the core's record-bin entries, which
// are kept across runs in the per-user folder. Main thread only.
#pragma once

#include "fileItem.h"

#include <QObject>

#include <string>
#include <vector>

class recordBin;
class QTableWidget;
namespace Ui {
class MainWindow;
}

class RecordBinController : public QObject {
  Q_OBJECT

 public:
  explicit RecordBinController(recordBin& bin) : m_bin(bin) {}

  // The bin's table and buttons: their signals go to this controller.
  void connectWindow(Ui::MainWindow& ui);
  // The entries of the last run join the bin and are shown; the bin is kept
  // in recordBinFile() from now on.
  void restoreEntries();
  static std::string recordBinFile();

  // The selected rows are visited in ascending order. Up and Down keep the
  // moved entries selected.
  void btnFilePlay();
  void btnFileReveal();
  void btnFileUp();
  void btnFileDown();
  void btnFileDelete();
  // Shows the entries as they are now.
  void updateFileItems();
  // A copy of the entries, for display and tests.
  std::vector<fileItem> fileItems();

 private:
  // Up (-1) or Down (+1) of the selected rows, the selection with them.
  void moveSelectedRows(int step);

  recordBin& m_bin;
  QTableWidget* m_table = nullptr;
};
