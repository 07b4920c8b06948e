// Control from the desktop: the session-bus service org.example.Earmark with
// object /org/example/Earmark and interface org.example.Earmark.Recorder.
// Record(), Pause() and Stop() queue record, pause or stop of device recording
// on the main thread when the state allows it and answer at once with the
// state at that moment ("Ready", "Recording", "Paused"). Record asks nothing
// (an output file that exists gets the next free numbered name) but may alert
// a failure, which must never run inside a bus call. The
// read-only property State follows the recording state; its
// PropertiesChanged signal is sent by this code (Qt's adaptors send none).
// Open(s path) opens an audio file, given by its absolute path, in the Editor
// tab and answers once it is open; a path the Editor cannot open gets the
// error org.example.Earmark.Error.CannotOpen with the reason, never an alert.
#pragma once

#include "DesktopId.h"

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

class DeviceController;

namespace desktopbus {

inline constexpr const char* kService = earmark::kDesktopId;
inline constexpr const char* kPath = "/org/example/Earmark";
inline constexpr const char* kInterface = "org.example.Earmark.Recorder";
inline constexpr const char* kCannotOpen = "org.example.Earmark.Error.CannotOpen";

// "Ready", "Recording", "Paused" for states 0, 1, 2.
QString stateName(int state);

}  // namespace desktopbus

// The exported object; lives on the main thread beside the Device tab's controller.
// A QDBusContext (Qt sets the call's context on the exported object, not on
// its adaptor): Open answers a refusal with an error.
class RecorderBusService : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  explicit RecorderBusService(DeviceController* control);
  // Exports the object and asks for the name on the session bus, never
  // replacing its owner nor letting anyone replace this copy: while another
  // program holds it, this copy waits in the name's queue. False when there is
  // no session bus or the name cannot be had.
  bool registerOnSessionBus();

  QString state() const;
  QString Record();
  QString Pause();
  QString Stop();

  // Opens an absolute path in the Editor tab: "" when opened, else why not.
  using FileOpener = std::function<std::string(const std::string& absolutePath)>;
  void setFileOpener(FileOpener opener) { m_openFile = std::move(opener); }
  void Open(const QString& absolutePath);

 private:
  // Sends PropertiesChanged when the state differs from the one last sent.
  void publishState();

  DeviceController* m_control;
  int m_published;
  FileOpener m_openFile;
};

class RecorderBusAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.example.Earmark.Recorder")
  Q_PROPERTY(QString State READ state)

 public:
  explicit RecorderBusAdaptor(RecorderBusService* service);
  QString state() const { return m_service->state(); }

 public slots:
  QString Record() { return m_service->Record(); }
  QString Pause() { return m_service->Pause(); }
  QString Stop() { return m_service->Stop(); }
  void Open(const QString& path) { m_service->Open(path); }

 private:
  RecorderBusService* m_service;
};
