// Saves the whole X display as a PNG: earmark_screenshot OUT.png [WINDOW-TITLE].
// With a title, waits up to 10 s for a top-level window of that title to be
// mapped and crops to it.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace {

// Depth-first search for a mapped window named `title`; its frame on the root.
bool findWindow(Display* dpy, Window w, const char* title, QRect& frame) {
  char* name = nullptr;
  if (XFetchName(dpy, w, &name) && name) {
    const bool match = std::strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes attrs;
    if (match && XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable) {
      int x = 0, y = 0;
      Window child;
      XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
      frame = QRect(x, y, attrs.width, attrs.height);
      return true;
    }
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) found = findWindow(dpy, children[i], title, frame);
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png [WINDOW-TITLE]\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QRect frame;
  if (argc > 2) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    bool found = false;
    for (int i = 0; i < 100 && !found; ++i) {
      found = findWindow(dpy, DefaultRootWindow(dpy), argv[2], frame);
      if (!found) QThread::msleep(100);
    }
    XCloseDisplay(dpy);
    if (!found) {
      std::fprintf(stderr, "no window titled %s\n", argv[2]);
      return 1;
    }
    QThread::msleep(700);  // let it paint
  }
  QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  if (!frame.isEmpty()) shot = shot.copy(frame);
  return shot.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
