// Digits typed into a date-and-time field set the section under the cursor,
// as the arrow keys step it: the first digit replaces the section's value,
// the next ones continue it. (The field on its own inserts a digit beside
// the section's value, which its validator then refuses.)
#pragma once

#include <QDateTimeEdit>
#include <QObject>

class DateFieldTyping : public QObject {
  Q_OBJECT

 public:
  // Filters the field's keys; a child of the field.
  static void install(QDateTimeEdit* field);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit DateFieldTyping(QDateTimeEdit* field);

  QDateTimeEdit* m_field;
  // The section being typed into; none between typings.
  QDateTimeEdit::Section m_typing = QDateTimeEdit::NoSection;
};
