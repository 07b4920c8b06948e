// MainControl(AppOps): the record bin, the files recorded from applications
// in this run, and its five buttons.
#include "MainControl.h"

#include "Alert.h"
#include "DesktopHandOff.h"
#include "MessageText.h"
#include "Tool.h"
#include "fileItem.h"
#include "ui_MainWindow.h"

#include <QTableWidget>

#include <algorithm>
#include <set>

namespace {

// Selected rows of the bin, ascending.
std::vector<int> selectedRows(const QTableWidget* table) {
  // The selection lists cells, so a row selected across four columns appears four times. The set
  // reduces it to one entry and sorts the rows, an order that the move and delete buttons depend
  // on.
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

// Copies the entries themselves, not the pointers, under the lock. Callers can then read them at
// leisure while the list changes elsewhere.
std::vector<fileItem> MainControl::fileItems() {
  std::lock_guard<std::mutex> guard(m_lockFileItem);
  std::vector<fileItem> copy;
  for (const auto& entry : m_arrFileItem) copy.push_back(*entry);
  return copy;
}

void MainControl::updateFileItems() {
  if (!m_ui) return;
  QTableWidget* table = m_ui->m_tvRecordBin;
  const std::vector<fileItem> entries = fileItems();
  // Surplus rows are dropped with their cells; new rows start without cells, which are created
  // below.
  table->setRowCount(int(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const fileItem& entry = entries[i];
    const std::string texts[4] = {entry.mFileName, entry.mDuration, entry.mSize, entry.mDate};
    for (int column = 0; column < 4; ++column) {
      QTableWidgetItem* cell = table->item(int(i), column);
      if (!cell) {
        cell = new QTableWidgetItem;
        table->setItem(int(i), column, cell);
      }
      const QString text = QString::fromStdString(texts[column]);
      // Existing cells are reused and written only when their text differs, so a refresh with
      // nothing new causes no text changes in the table.
      if (cell->text() != text) cell->setText(text);
      if (column == 0) cell->setToolTip(QString::fromStdString(entry.mFullFileName));
    }
  }
}

void MainControl::btnFilePlay() {
  for (int row : selectedRows(m_ui->m_tvRecordBin)) {
    std::string file;
    {
      std::lock_guard<std::mutex> guard(m_lockFileItem);
      // The row comes from the table, which may lag behind the list, so it is checked against the
      // current size. A row past the end leaves file empty and is skipped.
      if (row < int(m_arrFileItem.size())) file = m_arrFileItem[size_t(row)]->mFullFileName;
    }
    // The desktop is asked outside the lock: its answer may take a while.
    if (!file.empty() && !handOff(HandOffKind::PlayFile, file)) tellFileGone(file);
  }
}

void MainControl::btnFileReveal() {
  for (int row : selectedRows(m_ui->m_tvRecordBin)) {
    std::string file;
    {
      std::lock_guard<std::mutex> guard(m_lockFileItem);
      if (row < int(m_arrFileItem.size())) file = m_arrFileItem[size_t(row)]->mFullFileName;
    }
    if (!file.empty() && !handOff(HandOffKind::RevealFile, file)) tellFileGone(file);
  }
}

void MainControl::btnFileUp() {
  const std::vector<int> rows = selectedRows(m_ui->m_tvRecordBin);
  // With the top row selected nothing moves, not even the other selected rows. This also keeps row
  // - 1 from going below 0.
  if (rows.empty() || rows.front() == 0) return;
  {
    // Going upwards through ascending rows moves a block as a whole. With A B C D and rows 1 and 2
    // selected, the first swap gives B A C D and the second B C A D.
    std::lock_guard<std::mutex> guard(m_lockFileItem);
    for (int row : rows)
      if (row < int(m_arrFileItem.size()))
        std::swap(m_arrFileItem[size_t(row)], m_arrFileItem[size_t(row - 1)]);
  }
  // Must come after the lock's scope: updateFileItems locks the same mutex through fileItems(),
  // and a std::mutex can't be locked twice by one thread.
  updateFileItems();
}

void MainControl::btnFileDown() {
  const std::vector<int> rows = selectedRows(m_ui->m_tvRecordBin);
  {
    std::lock_guard<std::mutex> guard(m_lockFileItem);
    // The last selected row needs a row below it: with four entries, a selection ending at row 3
    // changes nothing. The size is read under the lock that also covers the swaps, so row + 1
    // stays in range.
    if (rows.empty() || rows.back() + 1 >= int(m_arrFileItem.size())) return;
    for (int row : rows) std::swap(m_arrFileItem[size_t(row)], m_arrFileItem[size_t(row + 1)]);
  }
  updateFileItems();
}

void MainControl::btnFileDelete() {
  const std::vector<int> rows = selectedRows(m_ui->m_tvRecordBin);
  if (rows.empty()) return;
  std::string recording;
  {
    std::lock_guard<std::mutex> guard(m_lockFileItem);
    // One entry still being recorded blocks the whole deletion, so the selection is searched
    // completely before anything is erased.
    for (int row : rows) {
      if (row < int(m_arrFileItem.size()) && m_arrFileItem[size_t(row)]->mRecording) {
        recording = m_arrFileItem[size_t(row)]->mFileName;
        break;
      }
    }
    // Erasing runs from the highest row down, because each erase shifts the entries behind it. For
    // rows 1 and 3, erasing 1 first would move the other entry to row 2.
    if (recording.empty()) {
      // Entries go, files stay on disk.
      for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it < int(m_arrFileItem.size())) m_arrFileItem.erase(m_arrFileItem.begin() + *it);
    }
  }
  // The alert waits until the lock is released, so the list isn't held locked while the user reads
  // it. That is why the file name was copied out.
  if (!recording.empty()) {
    earmark::showAlert(
        "",
        formatWithText(Tool::getMessage("Please stop recording before deleting the file[%@]."),
                       recording),
        buttonTitles({"OK"}));
    return;
  }
  // The remaining entries move up into the freed rows; a kept selection would point at entries the
  // user never chose.
  m_ui->m_tvRecordBin->clearSelection();
  updateFileItems();
}
