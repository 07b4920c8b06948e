// Shows the state of a toolkit-free window model in Qt widgets, and the wide
// text of the profile model as QString (its characters are UTF-8 bytes).
#pragma once

#include "ComboState.h"

#include <QString>

#include <string>

class QComboBox;

QString qstringFromWide(const std::wstring& text);
std::wstring wideFromQString(const QString& text);

// Makes the widget show `state`: items, selection, text and whether it is
// enabled, with the widget's signals blocked. An editable box keeps its
// cursor where the user left it.
void showComboState(QComboBox* box, const ComboState& state);
