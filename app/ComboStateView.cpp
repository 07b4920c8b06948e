/*
 * Brings a combo box in line with a window model's state and converts text between the two. Items,
 * selection and text are written only where they differ.
 */
#include "ComboStateView.h"

#include "wide_text.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

QString qstringFromWide(const std::wstring& text) {
  return QString::fromStdString(to_narrow(text));
}

std::wstring wideFromQString(const QString& text) { return to_wide(text.toStdString()); }

void showComboState(QComboBox* box, const ComboState& state) {
  const QSignalBlocker block(box);
  QStringList items;
  for (const std::wstring& item : state.items) items << qstringFromWide(item);
  bool same = box->count() == items.size();
  for (int i = 0; same && i < items.size(); ++i) same = box->itemText(i) == items[i];
  if (!same) {
    box->clear();
    box->addItems(items);
  }
  QLineEdit* edit = box->lineEdit();
  // Read before setCurrentIndex, which puts the item's text into the edit and moves the cursor.
  const int cursor = edit ? edit->cursorPosition() : 0;
  if (box->currentIndex() != state.current) box->setCurrentIndex(state.current);
  if (edit) {
    const QString text = qstringFromWide(state.text);
    if (edit->text() != text) {
      // The line edit is an object of its own, so the blocker on the box does not silence it.
      const QSignalBlocker blockEdit(edit);
      edit->setText(text);
      if (edit->hasFocus())
        edit->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
    }
  }
  box->setEnabled(state.enabled);
}
