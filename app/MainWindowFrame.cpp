#include "MainWindowFrame.h"

#include "PropertyList.h"
#include "Tool.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace earmark {
namespace {

// Key of the key-value profile store: a dict of the fields below.
const char kFrameKey[] = "MainWindowFrame";
// How much of the window's top edge must lie on a screen for a stored position
// to be used: enough to grab the window by its title bar.
const int kVisibleTop = 48;

bool programMayPlaceWindows() {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool onSomeScreen(const QRect& frame) {
  const QRect top(frame.topLeft(), QSize(frame.width(), std::min(frame.height(), kVisibleTop)));
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect shown = screen->availableGeometry().intersected(top);
    if (shown.width() >= std::min(top.width(), kVisibleTop) && shown.height() >= top.height())
      return true;
  }
  return false;
}

void centre(QWidget* window) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
}

// Numbers are stored as reals: property lists of libplist have no negative
// integers, and a window left of the primary screen has a negative x.
bool hasNumber(const PlistValue& dict, const char* name) {
  const PlistValue::Type type = dict[name].type();
  return type == PlistValue::Type::Real || type == PlistValue::Type::Integer;
}

int number(const PlistValue& dict, const char* name, int fallback) {
  const double value = dict[name].toReal(fallback);
  return value > -1e6 && value < 1e6 ? static_cast<int>(value) : fallback;
}

}  // namespace

void restoreWindowFrame(QWidget* window) {
  if (QLayout* layout = window->layout()) layout->activate();
  window->setMinimumSize(window->minimumSizeHint().expandedTo(window->minimumSize()));

  const PlistValue stored = Tool::readProfile(kFrameKey);
  if (!stored.isDict()) {
    centre(window);
    return;
  }
  const QSize size(number(stored, "width", window->width()),
                   number(stored, "height", window->height()));
  window->resize(size.expandedTo(window->minimumSize()));
  const QPoint position(number(stored, "x", 0), number(stored, "y", 0));
  if (programMayPlaceWindows() && hasNumber(stored, "x") && hasNumber(stored, "y") &&
      onSomeScreen(QRect(position, window->size())))
    window->move(position);
  else
    centre(window);
  if (stored["maximized"].toBool())
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

void saveWindowFrame(const QWidget* window) {
  const bool maximized = window->isMaximized();
  // pos() is the frame's top left, which is what move() takes back.
  const QRect normal = maximized ? window->normalGeometry() : QRect(window->pos(), window->size());
  PlistValue::Dict frame;
  frame["x"] = PlistValue(double(normal.x()));
  frame["y"] = PlistValue(double(normal.y()));
  frame["width"] = PlistValue(double(normal.width()));
  frame["height"] = PlistValue(double(normal.height()));
  frame["maximized"] = PlistValue(maximized);
  Tool::writeProfile(kFrameKey, PlistValue(std::move(frame)));
}

}  // namespace earmark
