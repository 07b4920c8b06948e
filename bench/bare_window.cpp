// A bare Qt 6 main window, the anchor Earmark's start-up is measured against.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Bare window");
  window.resize(800, 600);
  window.show();
  return app.exec();
}
