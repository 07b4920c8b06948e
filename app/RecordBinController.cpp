/*
 * Shows the record bin's entries in a table and applies the five buttons to the selected rows. The
 * bin holds the data and its order; updateFileItems() copies them so that row i shows entry i,
 * which is why row numbers can be passed to the bin as positions. After changing the bin, the
 * handlers refresh the table and then rely on the new row numbers. connectWindow() sets m_table
 * and has to run before any button handler; restoreEntries() may run earlier but shows nothing
 * then.
 */
#include "RecordBinController.h"

#include "Alert.h"
#include "ConstString.h"
#include "DesktopHandOff.h"
#include "MessageText.h"
#include "Tool.h"
#include "recordBin.h"
#include "ui_MainWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QItemSelection>
#include <QTableWidget>

#include <algorithm>
#include <set>

namespace {

// Selected rows of the bin, ascending.
std::vector<int> selectedRows(const QTableWidget* table) {
  // The selection model lists cells, not rows: the selected cells (2,0), (2,1) and (0,0) give the
  // rows 0 and 2, each once and sorted. moveSelectedRows() relies on that order.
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
  // Surplus rows go together with their cells; added rows have no cells yet and get them below.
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
  // The loop runs over a copy of the row numbers, so a selection that changes meanwhile does not
  // disturb it.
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

void RecordBinController::btnFileUp() { moveSelectedRows(-1); }

void RecordBinController::btnFileDown() { moveSelectedRows(+1); }

void RecordBinController::moveSelectedRows(int step) {
  const std::vector<int> rows = selectedRows(m_table);
  // When the bin reports no move, table and selection stay as they are.
  if (!(step < 0 ? m_bin.moveUp(rows) : m_bin.moveDown(rows))) return;
  updateFileItems();
  // Every moved entry is one row further now: the selection goes with it.
  QItemSelectionModel* selection = m_table->selectionModel();
  // The refresh changed only the cells' texts, so the current index still names the row from
  // before the move.
  const QModelIndex current = m_table->currentIndex();
  QItemSelection moved;
  for (int row : rows) {
    const QModelIndex index = m_table->model()->index(row + step, 0);
    moved.select(index, index);
  }
  // The Rows flag widens each index in column 0 to its whole row. With rows 2 and 3 and step -1,
  // rows 1 and 2 end up selected.
  selection->select(moved, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // A current row among the moved ones goes along: moving rows 2 and 3 up turns current row 3 into
  // 2. In any other case the first moved row becomes current. binary_search needs the rows
  // ascending.
  const int currentRow =
      current.isValid() && std::binary_search(rows.begin(), rows.end(), current.row())
          ? current.row() + step
          : rows.front() + step;
  // NoUpdate keeps the selection made above; the column of an invalid index is -1 and is raised to
  // 0.
  selection->setCurrentIndex(m_table->model()->index(currentRow, std::max(current.column(), 0)),
                             QItemSelectionModel::NoUpdate);
  m_table->scrollTo(m_table->model()->index(currentRow, 0));
}

void RecordBinController::btnFileDelete() {
  const std::vector<int> rows = selectedRows(m_table);
  if (rows.empty()) return;
  // A file still being written is neither trashed nor let go of: its entry
  // shows the recording's progress and is where it ends.
  const std::string recording = m_bin.recordingAmong(rows);
  if (!recording.empty()) {
    earmark::showAlert(
        "",
        formatWithText(Tool::getMessage("Please stop recording before deleting the file[%@]."),
                       recording),
        buttonTitles({"OK"}));
    return;
  }
  // The names are fixed before the question is asked, and entries are later removed by name, so
  // rows that shift while the alert is open do not change which files are meant.
  const std::vector<std::string> files = m_bin.fullFileNames(rows);
  std::string question;
  // A single file is named by the part after its last slash: "/music/a.mp3" becomes "a.mp3".
  // Without a slash rfind gives npos, npos + 1 wraps to 0 and the whole string stays.
  if (files.size() == 1)
    question = formatWithText(
        Tool::getMessage("Move \"%@\" to the trash or only remove it from the list?"),
        files.front().substr(files.front().rfind('/') + 1));
  else
    question = formatWithText(
        Tool::getMessage(
            "Move the %@ selected files to the trash or only remove them from the list?"),
        std::to_string(files.size()));
  // Removing only the entries comes first: it is what Delete did before it asked.
  const int pressed = earmark::showAlert(
      "", question, buttonTitles({"Remove from List", "Move to Trash", "Cancel"}));
  // The result is the position in the title list: 0 removes entries only, 1 also trashes the
  // files, and any other value leaves files, entries and selection alone.
  if (pressed == 0) {
    m_bin.removeFiles(files);
  } else if (pressed == 1) {
    // Collects the files whose entries may go. One that cannot be trashed is reported and stays
    // listed, and the loop carries on with the next.
    std::vector<std::string> gone;
    for (const std::string& file : files) {
      // A file that is gone already leaves the bin as one trashed.
      if (!QFileInfo::exists(QString::fromStdString(file)) ||
          QFile::moveToTrash(QString::fromStdString(file))) {
        gone.push_back(file);
      } else {
        earmark::showAlert(
            "",
            formatWithText(Tool::getMessage("The file \"%@\" could not be moved to the trash."),
                           file),
            buttonTitles({"OK"}));
      }
    }
    m_bin.removeFiles(gone);
  } else {
    return;
  }
  // The remaining entries move up into the freed rows, so a selection left in place would fall on
  // other recordings.
  m_table->clearSelection();
  updateFileItems();
}
