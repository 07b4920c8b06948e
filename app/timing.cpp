/*
 * Drives the schedule window on the controller's own list. The pickers hold the dates that add()
 * and update() write into schedules, and selecting a single row loads its dates back into them.
 * Each change goes to the list first, then reloadData() redraws the table from it and save()
 * writes the file, so table rows and list indices must stay in step.
 */
#include "timing.h"

#include "Alert.h"
#include "DateFieldTyping.h"
#include "MessageText.h"
#include "Tool.h"
#include "ui_Timing.h"

#include <QDateTime>
#include <QDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

QDateTime toDateTime(double date) {
  // Rounded, because the product can land just below a whole millisecond and a plain cast would
  // then lose one.
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date * 1000)));
}

double toDate(const QDateTime& when) { return when.toMSecsSinceEpoch() / 1000.0; }

}  // namespace

// The list is borrowed and must outlive the window, while the template is copied: add() takes
// every field but the dates from it.
timing::timing(ScheduleList* list, const MySchedule& schedule, std::string file, QWidget* parent)
    : m_ui(std::make_unique<Ui::Timing>()),
      m_window(new QDialog(parent)),
      m_arr(list),
      m_schedule(schedule.mutableCopy()),
      m_fileName(std::move(file)) {
  m_ui->setupUi(m_window);
  DateFieldTyping::install(m_ui->m_startDate);
  DateFieldTyping::install(m_ui->m_endDate);
  m_ui->m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  connect(m_ui->m_btnAdd, &QAbstractButton::clicked, this, &timing::add);
  connect(m_ui->m_btnUpdate, &QAbstractButton::clicked, this, &timing::update);
  connect(m_ui->m_btnDelete, &QAbstractButton::clicked, this, &timing::del);
  connect(m_ui->m_btnOK, &QAbstractButton::clicked, this, &timing::ok);
  connect(m_window, &QDialog::finished, this, &timing::windowWillClose);
  connect(m_ui->m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &timing::tableViewSelectionDidChange);
  // Last, since it fills widgets that setupUi() has to create first.
  awakeFromNib();
}

timing::~timing() { delete m_window; }

void timing::awakeFromNib() {
  const QDateTime now = QDateTime::currentDateTime();
  // The pickers propose a one-hour recording that begins an hour from now.
  m_ui->m_startDate->setDateTime(now.addSecs(3600));
  m_ui->m_endDate->setDateTime(now.addSecs(7200));
  reloadData();
  updateBtn();
}

int timing::runModal() { return m_window->exec(); }

void timing::showState(const std::string& text) {
  const QString shown = QString::fromStdString(text);
  if (m_ui->m_stcState->text() != shown) m_ui->m_stcState->setText(shown);
}

void timing::updateBtn() {
  const bool selected = !selectedRows().empty();
  // Add is open only while the list is empty, so a second schedule cannot be added from this
  // window; the loops still cope with longer lists read from the file.
  m_ui->m_btnAdd->setEnabled(m_arr->empty());
  m_ui->m_btnDelete->setEnabled(selected);
  m_ui->m_btnUpdate->setEnabled(selected);
}

void timing::reloadData() {
  QTableWidget* table = m_ui->m_table;
  // Changing the row count can alter the selection, and the handler would then overwrite the dates
  // in the pickers. Callers that change the number of rows therefore call updateBtn() themselves.
  const QSignalBlocker quiet(table->selectionModel());
  table->setRowCount(static_cast<int>(m_arr->size()));
  for (size_t row = 0; row < m_arr->size(); ++row) {
    const MySchedule& s = *(*m_arr)[row];
    table->setItem(static_cast<int>(row), 0,
                   new QTableWidgetItem(QString::fromStdString(scheduleDateText(s.getDate(true)))));
    table->setItem(
        static_cast<int>(row), 1,
        new QTableWidgetItem(QString::fromStdString(scheduleDateText(s.getDate(false)))));
  }
}

// Gives ascending row numbers without repeats, each a valid index into the list. Qt reports a row
// here only when all its columns are selected.
std::vector<int> timing::selectedRows() const {
  std::set<int> rows;
  for (const QModelIndex& index : m_ui->m_table->selectionModel()->selectedRows())
    if (index.row() >= 0 && index.row() < static_cast<int>(m_arr->size())) rows.insert(index.row());
  return std::vector<int>(rows.begin(), rows.end());
}

bool timing::datesAreInOrder(double start, double end) const {
  // Equal dates pass; only a start after the end is refused, with an alert.
  if (start <= end) return true;
  earmark::showAlert("",
                     Tool::getMessage("The starting date is later in time than the ending date"),
                     buttonTitles({"OK"}));
  return false;
}

void timing::save() const { writeScheduleFile(m_fileName, *m_arr); }

void timing::add() {
  const double start = toDate(m_ui->m_startDate->dateTime());
  const double end = toDate(m_ui->m_endDate->dateTime());
  if (!datesAreInOrder(start, end)) return;
  // The list owns its schedules, so it gets a fresh copy and the template stays unchanged for the
  // next add.
  std::unique_ptr<MySchedule> s = m_schedule->mutableCopy();
  s->setStartDate(start);
  s->setEndDate(end);
  m_arr->push_back(std::move(s));
  reloadData();
  updateBtn();
  save();
}

void timing::update() {
  const std::vector<int> rows = selectedRows();
  if (rows.empty()) return;
  const double start = toDate(m_ui->m_startDate->dateTime());
  const double end = toDate(m_ui->m_endDate->dateTime());
  // Checked before any schedule is touched: a refused update leaves a running recording going,
  // whereas updateSchedule() stops it even when the dates are the same.
  if (!datesAreInOrder(start, end)) return;
  for (int row : rows) updateSchedule(*(*m_arr)[static_cast<size_t>(row)], start, end);
  reloadData();
  save();
}

void timing::del() {
  std::vector<int> rows = selectedRows();
  if (rows.empty()) return;
  // Highest row first, because erasing shifts the later ones down: with rows 1 and 3, erasing 1
  // first would move the old row 3 to index 2 and the second erase would miss it.
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows) {
    cancelSchedule(*(*m_arr)[static_cast<size_t>(row)]);
    m_arr->erase(m_arr->begin() + row);
  }
  // Cleared before the reload, which would otherwise leave a selection on whatever rows remain.
  // The selection handler runs here, finds no row and leaves the pickers alone.
  m_ui->m_table->clearSelection();
  reloadData();
  updateBtn();
  save();
}

void timing::ok() { m_window->accept(); }

void timing::windowWillClose() {
  // The modal run ends with the window (QDialog::exec returns).
}

void timing::tableViewSelectionDidChange() {
  updateBtn();
  const std::vector<int> rows = selectedRows();
  // With several rows selected the pickers keep their dates, and update() then gives all of those
  // rows the same ones.
  if (rows.size() != 1) return;
  const MySchedule& s = *(*m_arr)[static_cast<size_t>(rows[0])];
  m_ui->m_startDate->setDateTime(toDateTime(s.getDate(true)));
  m_ui->m_endDate->setDateTime(toDateTime(s.getDate(false)));
}
