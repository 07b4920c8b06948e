// QMessageBox backend of the alerts, and the installation of the Qt backends.
#include "Alert.h"
#include "QtPlatform.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace earmark {
namespace {

class QtAlertPresenter : public AlertPresenter {
 public:
  int present(const AlertRequest& request) override {
    if (!qApp) return -1;
    if (QThread::currentThread() != qApp->thread()) {
      // Alerts belong to the main thread; a worker waits for the answer.
      int pressed = -1;
      QMetaObject::invokeMethod(
          qApp, [&]() { pressed = show(request); }, Qt::BlockingQueuedConnection);
      return pressed;
    }
    return show(request);
  }

 private:
  static int show(const AlertRequest& request) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(request.title));
    box.setText(QString::fromStdString(request.text));
    box.setIcon(QMessageBox::NoIcon);
    std::vector<QAbstractButton*> buttons;
    const std::vector<std::string> titles =
        request.buttons.empty() ? std::vector<std::string>{"OK"} : request.buttons;
    for (const std::string& title : titles) {
      const QString text = QString::fromStdString(title);
      const bool cancel = text.compare("Cancel", Qt::CaseInsensitive) == 0;
      buttons.push_back(
          box.addButton(text, cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    // Escape presses "Cancel" when there is one, else the only button.
    for (QAbstractButton* b : buttons)
      if (b->text().compare("Cancel", Qt::CaseInsensitive) == 0) box.setEscapeButton(b);
    if (buttons.size() == 1) box.setEscapeButton(buttons.front());
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
      if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    return -1;
  }
};

}  // namespace

void installQtPlatform() { setAlertPresenter(std::make_shared<QtAlertPresenter>()); }

}  // namespace earmark
