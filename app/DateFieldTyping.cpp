#include "DateFieldTyping.h"

#include <QKeyEvent>

DateFieldTyping::DateFieldTyping(QDateTimeEdit* field) : QObject(field), m_field(field) {}

void DateFieldTyping::install(QDateTimeEdit* field) {
  field->installEventFilter(new DateFieldTyping(field));
}

bool DateFieldTyping::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_field) return false;
  if (event->type() == QEvent::FocusOut || event->type() == QEvent::MouseButtonPress) {
    m_typing = QDateTimeEdit::NoSection;
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  const bool digit = text.size() == 1 && text[0].isDigit();
  if (!digit) {
    // What was typed counts before the key steps or moves on from it.
    if (m_typing != QDateTimeEdit::NoSection) m_field->interpretText();
    m_typing = QDateTimeEdit::NoSection;
    return false;
  }
  const QDateTimeEdit::Section section = m_field->currentSection();
  // A new typing (or the field moved on to the next section): the digit
  // replaces the section's value.
  if (section != m_typing) {
    m_field->setSelectedSection(section);
    m_typing = section;
  }
  return false;
}
