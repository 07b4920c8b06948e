#include "RecordBinController.h"

#include "Alert.h"
#include "ConstString.h"
#include "DesktopHandOff.h"
#include "MessageText.h"
#include "Tool.h"
#include "recordBin.h"
#include "ui_MainWindow.h"

#include <QTableWidget>

#include <set>

namespace {

// Selected rows of the bin, ascending.
std::vector<int> selectedRows(const QTableWidget* table) {
  std::set<int> rows;
  for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
    rows.insert(index.row());
  return {rows.begin(), rows.end()};
}

// The recording was moved or deleted since it was made.
void tellFileGone(const std::string& file) {
  earmark::showAlert("",
                     formatWithText(Tool::getMessage("The file \"%@\" no longer exists."), file),
                     buttonTitles({"OK"}));
}

}  // namespace

void RecordBinController::connectWindow(Ui::MainWindow& ui) {
  m_table = ui.m_tvRecordBin;
  connect(ui.m_btnFilePlay, &QAbstractButton::clicked, this, &RecordBinController::btnFilePlay);
  connect(ui.m_btnFileReveal, &QAbstractButton::clicked, this, &RecordBinController::btnFileReveal);
  connect(ui.m_btnFileUp, &QAbstractButton::clicked, this, &RecordBinController::btnFileUp);
  connect(ui.m_btnFileDown, &QAbstractButton::clicked, this, &RecordBinController::btnFileDown);
  connect(ui.m_btnFileDelete, &QAbstractButton::clicked, this, &RecordBinController::btnFileDelete);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void RecordBinController::restoreEntries() {
  m_bin.restore(recordBinFile());
  updateFileItems();
}

std::string RecordBinController::recordBinFile() {
  return Tool::appSupportPath() + "/" + ConstString::RecordBinArchive();
}

std::vector<fileItem> RecordBinController::fileItems() { return m_bin.entries(); }

void RecordBinController::updateFileItems() {
  if (!m_table) return;
  const std::vector<fileItem> entries = fileItems();
  m_table->setRowCount(int(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const fileItem& entry = entries[i];
    const std::string texts[4] = {entry.mFileName, entry.mDuration, entry.mSize, entry.mDate};
    for (int column = 0; column < 4; ++column) {
      QTableWidgetItem* cell = m_table->item(int(i), column);
      if (!cell) {
        cell = new QTableWidgetItem;
        m_table->setItem(int(i), column, cell);
      }
      const QString text = QString::fromStdString(texts[column]);
      if (cell->text() != text) cell->setText(text);
      if (column == 0) cell->setToolTip(QString::fromStdString(entry.mFullFileName));
    }
  }
}

void RecordBinController::btnFilePlay() {
  for (int row : selectedRows(m_table)) {
    // The desktop is asked outside the bin's lock: its answer may take a while.
    const std::string file = m_bin.fullFileName(row);
    if (!file.empty() && !handOff(HandOffKind::PlayFile, file)) tellFileGone(file);
  }
}

void RecordBinController::btnFileReveal() {
  for (int row : selectedRows(m_table)) {
    const std::string file = m_bin.fullFileName(row);
    if (!file.empty() && !handOff(HandOffKind::RevealFile, file)) tellFileGone(file);
  }
}

void RecordBinController::btnFileUp() {
  if (m_bin.moveUp(selectedRows(m_table))) updateFileItems();
}

void RecordBinController::btnFileDown() {
  if (m_bin.moveDown(selectedRows(m_table))) updateFileItems();
}

void RecordBinController::btnFileDelete() {
  const std::vector<int> rows = selectedRows(m_table);
  if (rows.empty()) return;
  const std::string recording = m_bin.removeUnlessRecording(rows);
  if (!recording.empty()) {
    earmark::showAlert(
        "",
        formatWithText(Tool::getMessage("Please stop recording before deleting the file[%@]."),
                       recording),
        buttonTitles({"OK"}));
    return;
  }
  m_table->clearSelection();
  updateFileItems();
}
