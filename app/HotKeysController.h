// The Hot keys tab: three global hot keys (record, pause, stop of the device
// recording), their rows of modifier boxes and key menus, "hotkey.archive"
// and the registrations with the desktop's hot-key service.
#pragma once

#include "HotKeyFile.h"
#include "HotKeyService.h"
#include "KeyCode.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

class DeviceController;
class QSocketNotifier;
namespace Ui {
class MainWindow;
}

class HotKeysController : public QObject {
  Q_OBJECT

 public:
  // device: what a press records, pauses or stops (borrowed).
  explicit HotKeysController(DeviceController& device);
  // Its connection's end releases the grabs.
  ~HotKeysController() override;

  // The window's controls of the tab.
  void attach(Ui::MainWindow& ui) { m_ui = &ui; }

  void preInit();
  void initHotKey();
  void setDefaultHotKey(int slot, int code);
  bool setDicHotKey(const std::string& name);
  void initRegisterHotKey(int slot, uint32_t bits, int code);
  bool updateEventHotKey(int code, uint32_t bits, int slot);
  int registerEventHotKey(int code, uint32_t bits, int slot, earmark::HotKeyService::Ref* ref);
  void unregisterEventHotKey(earmark::HotKeyService::Ref ref);
  void keyMatrixChange(int row);
  void modifierMatrixChange(int row);
  void matrixChange(int row);
  void handleHotKeyNotification(int row);
  std::string GetOutStr(uint32_t bits, int code) const;
  static std::string getStringFromIndex(int slot);
  static int getIndexFromString(const std::string& name);
  int checkModifierStatus(int row, int column) const;
  // A press of the hot key registered with `id`: queues record, pause or stop.
  void MyHotKeyHandler(int id);
  // The registered reference of a slot (0 for none), the key table and the file.
  earmark::HotKeyService::Ref hotKeyRef(int slot) const;
  const KeyCode& keyCode() const { return m_keyCode; }
  HotKeyFile& hotKeyFile() { return *m_hotKeyFile; }

 signals:
  // The stop hot key completed a take into `file`.
  void takeSavedFromHotKey(const std::string& file);

 private:
  // Shows a registered combination in the slot's row and stores it in the file.
  void initRegisterHotKeyShown(int slot, uint32_t bits, int code);

  DeviceController& m_device;
  Ui::MainWindow* m_ui = nullptr;
  KeyCode m_keyCode;
  std::unique_ptr<HotKeyFile> m_hotKeyFile;
  std::unique_ptr<earmark::HotKeyService> m_hotKeyService;
  QSocketNotifier* m_hotKeyNotifier = nullptr;
  std::map<int, earmark::HotKeyService::Ref> m_mapHotkey;
};
