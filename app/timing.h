// The schedule window: start and end pickers, the table of schedules and Add,
// Update, Delete and OK. It edits the controller's schedule list itself (not a
// copy) and writes it to the schedule file after every change. Run modally;
// the state timer keeps running meanwhile, so schedules start and stop on time.
#pragma once

#include "MySchedule.h"

#include <QObject>

#include <memory>
#include <string>

class QDialog;
namespace Ui {
class Timing;
}

class timing : public QObject {
  Q_OBJECT

 public:
  // initWithSchedule:schedule:File: — the list, the template and the file's path.
  timing(ScheduleList* list, const MySchedule& schedule, std::string file,
         QWidget* parent = nullptr);
  ~timing() override;

  void awakeFromNib();
  void add();
  void update();
  void del();
  void ok();
  void windowWillClose();
  void updateBtn();
  void tableViewSelectionDidChange();
  void reloadData();
  // The schedules' live state ("Scheduled 17:00–18:00", "Recording until 18:00").
  void showState(const std::string& text);
  // Runs the window modally until OK or close.
  int runModal();

  QDialog* window() const { return m_window; }
  const Ui::Timing& ui() const { return *m_ui; }

 private:
  std::vector<int> selectedRows() const;
  bool datesAreInOrder(double start, double end) const;
  void save() const;

  std::unique_ptr<Ui::Timing> m_ui;
  QDialog* m_window;
  ScheduleList* m_arr;
  std::unique_ptr<MySchedule> m_schedule;
  std::string m_fileName;
};
