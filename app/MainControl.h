// The window's composition root: owns the main window, makes one controller
// per tab and wires them; its own are the start-up and shut-down steps, the
// quit question and the window-wide actions (MainControl.cpp). The tabs:
//   ApplicationsController.h    the Applications tab (application recording)
//   RecordBinController.h       the Applications tab's record bin
//   DeviceController.h          the Device tab: devices, formats, level,
//                               record, pause and stop
//   ScheduleController.h        scheduled recordings of the Device tab
//   HotKeysController.h         the Hot keys tab
//   EditorController.h          the Editor tab
// and beside the tabs:
//   TrayController.h            the status icon in the desktop's tray
//   NoticesController.h         the desktop's notifications while the window is away
// Everything here runs on the main thread unless a comment says otherwise.
#pragma once

#include "DeviceController.h"
#include "EditorController.h"
#include "HotKeysController.h"
#include "ScheduleController.h"
#include "TrayState.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class About;
class NoticesController;
class TrayController;
class ApplicationsController;
class RecordBinController;
class CProfile;
class QAbstractButton;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QTabWidget;
class QWidget;
class kqAudioRecorderAppDelegate;
namespace Ui {
class MainWindow;
}
namespace earmark {
class Thread;
}  // namespace earmark

class MainControl : public QObject {
  Q_OBJECT

 public:
  // Told the name of each start-up and shut-down step as it runs.
  using StepObserver = std::function<void(const std::string& step)>;

  // Per-user folders, devices, hot-key file, product profile, schedule,
  // transcoder, and the tabs' controllers (without their widgets).
  explicit MainControl(kqAudioRecorderAppDelegate* delegate, StepObserver observer = nullptr);
  // Completes running recordings and stops application recording's service.
  ~MainControl() override;

  // Builds the main window from its interface description, connects the
  // actions and runs awakeFromNib.
  void loadInterface();
  void awakeFromNib();

  // The controller once application recording is set up, else null.
  static MainControl* shareInstance();

  // The quit question: true when the window may close and the application end.
  bool windowShouldClose();
  // Saves and, on the first call, tears application recording down.
  void windowWillClose();
  // A quit asked by the system (SIGTERM at logout, Ctrl+C): nobody is there to
  // answer, so recordings are stopped as by "Quit" and the application ends.
  void quitWithoutAsking();

  // A file handed from outside (the command line, the bus): opened in the
  // Editor tab, which is shown with the window in front. "" when it was
  // opened, else why not (nothing is alerted).
  std::string openInEditor(const std::string& absolutePath);
  // The window hidden in the tray shown again; false when it was not hidden.
  bool showHiddenWindow();

  // Window-wide actions.
  void about();
  void openHelp();
  void goURL();
  void setToolTips();
  void setDurationFont();

  // The tabs' controllers.
  DeviceController& device() const { return *m_device; }
  ScheduleController& schedule() const { return *m_schedule; }
  HotKeysController& hotKeys() const { return *m_hotKeys; }
  EditorController& editor() const { return *m_editor; }

  // The Applications tab and its record bin.
  ApplicationsController& applications() const { return *m_applications; }
  RecordBinController& recordBin() const { return *m_recordBin; }
  // The tray's icon (shown() false without a tray on the desktop) and the desktop's notices.
  TrayController& tray() const { return *m_tray; }
  NoticesController& notices() const { return *m_notices; }
  // What records now: the Device tab, applications, scheduled recordings.
  tray::Recordings recordings() const;
  // The tray's "Stop all recordings".
  void stopAllRecordings();

  QMainWindow* mainWindow() const { return m_mainWnd; }
  QTabWidget* tabView() const { return m_tabView; }
  const Ui::MainWindow& ui() const { return *m_ui; }
  CProfile* profileVer() const { return m_profileVer.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void step(const std::string& name);
  void connectActions();
  // The tray's icon and the desktop's notices, wired to the tabs' events.
  void connectDesktop();
  // Closing the window: the quit question, or with a tray "Keep Recording" too.
  enum class CloseAnswer { Close, Stay, Hide };
  CloseAnswer windowCloseAnswer();
  void restoreSelectedTab();
  void storeSelectedTab(int index);
  // Ends the application: asks the delegate as a quit would.
  void terminate(int exitCode);

  kqAudioRecorderAppDelegate* m_delegate;
  StepObserver m_observer;

  // Window and common controls (outlets of the interface description).
  std::unique_ptr<Ui::MainWindow> m_ui;
  QPointer<QMainWindow> m_mainWnd;
  QTabWidget* m_tabView = nullptr;
  QLabel* m_stcDuration = nullptr;
  std::unique_ptr<CProfile> m_profileVer;

  // The tabs' controllers. The schedule and the hot keys use the device's:
  // declared after it, they are destroyed before it.
  std::unique_ptr<DeviceController> m_device;
  std::unique_ptr<ScheduleController> m_schedule;
  std::unique_ptr<HotKeysController> m_hotKeys;
  std::unique_ptr<EditorController> m_editor;

  // Application recording: the Applications tab and its record bin.
  std::unique_ptr<ApplicationsController> m_applications;
  std::unique_ptr<RecordBinController> m_recordBin;
  bool m_bFirstClose = true;  // windowWillClose tears down only once

  // Use the tabs' controllers: declared after them, destroyed before them.
  std::unique_ptr<TrayController> m_tray;
  std::unique_ptr<NoticesController> m_notices;
};
