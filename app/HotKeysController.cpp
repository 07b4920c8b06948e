// HotKeysController: the Hot keys tab, "hotkey.archive" and
// the registrations with the desktop's hot-key service.
#include "HotKeysController.h"

#include "DeviceController.h"
#include "ui_MainWindow.h"

#include <strings.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>

namespace {

// A slot number is also the row on the tab and the index into this table and kDefaultCodes, so the
// orders must stay in step. The names are the keys under which the combinations are kept in the
// hot-key file; renaming one would orphan the entries already saved.
const char* const kSlotNames[hotkey::kSlotCount] = {"HotKeyRecord", "HotKeyPause", "HotKeyStop"};
const int kDefaultCodes[hotkey::kSlotCount] = {15, 35, 1};  // R, P, S
// Combinations tried for a default key, in order: Alt+Ctrl, Shift+Ctrl, Shift+Alt+Ctrl, Ctrl.
const uint32_t kDefaultModifiers[] = {
    hotkey::kOptionKey | hotkey::kCmdKey, hotkey::kShiftKey | hotkey::kCmdKey,
    hotkey::kShiftKey | hotkey::kOptionKey | hotkey::kCmdKey, hotkey::kCmdKey};
// Check-box columns: Command (Ctrl), Option (Alt), Shift.
const uint32_t kColumnBits[3] = {hotkey::kCmdKey, hotkey::kOptionKey, hotkey::kShiftKey};
// Parallel to kColumnBits: a title must stand at the index of the bit its box sets.
const char* const kColumnTitles[3] = {"Ctrl", "Alt", "Shift"};

const char* const kNoGrabText =
    "Global hot keys need an X11 session. Bind these commands in your desktop's keyboard shortcut "
    "settings "
    "instead:\n  earmark --record\n  earmark --pause\n  earmark --stop";

}  // namespace

// ---- Controls -------------------------------------------------------------------

namespace {

// Gives null outside the 3 by 3 grid. preInit and initRegisterHotKeyShown use the result
// unchecked, so they rely on rows and columns 0 to 2.
QCheckBox* modifierBox(const Ui::MainWindow& ui, int row, int column) {
  QCheckBox* const boxes[3][3] = {{ui.m_modifier_0_0, ui.m_modifier_0_1, ui.m_modifier_0_2},
                                  {ui.m_modifier_1_0, ui.m_modifier_1_1, ui.m_modifier_1_2},
                                  {ui.m_modifier_2_0, ui.m_modifier_2_1, ui.m_modifier_2_2}};
  if (row < 0 || row > 2 || column < 0 || column > 2) return nullptr;
  return boxes[row][column];
}

QComboBox* keyMenu(const Ui::MainWindow& ui, int row) {
  QComboBox* const menus[3] = {ui.m_code_0, ui.m_code_1, ui.m_code_2};
  return row >= 0 && row <= 2 ? menus[row] : nullptr;
}

QLineEdit* comboField(const Ui::MainWindow& ui, int row) {
  QLineEdit* const fields[3] = {ui.m_hotKey_0, ui.m_hotKey_1, ui.m_hotKey_2};
  return row >= 0 && row <= 2 ? fields[row] : nullptr;
}

}  // namespace

HotKeysController::HotKeysController(DeviceController& device)
    : m_device(device), m_hotKeyFile(std::make_unique<HotKeyFile>()) {}

// The notifier goes first: it watches the service's file descriptor and its handler calls into the
// service, so it must not outlive it.
HotKeysController::~HotKeysController() {
  delete m_hotKeyNotifier;
  m_hotKeyNotifier = nullptr;
  m_hotKeyService.reset();
}

// Needs m_ui set, and has to run before initHotKey, which selects entries in the menus filled
// here.
void HotKeysController::preInit() {
  Ui::MainWindow& ui = *m_ui;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      modifierBox(ui, row, column)->setText(kColumnTitles[column]);
  if (!m_keyCode.IsEmpty()) {
    for (int row = 0; row < 3; ++row) {
      QComboBox* menu = keyMenu(ui, row);
      menu->clear();
      // Elements of m_keyCode count from 1 and menu entries from 0, so element 1 becomes entry 0.
      // The other conversions between the two add or subtract this 1.
      for (int n = 1; n <= m_keyCode.length(); ++n)
        menu->addItem(QString::fromStdString(m_keyCode.keyStringForNthElement(n)));
      menu->setCurrentIndex(-1);
    }
  }
  for (int row = 0; row < 3; ++row) {
    // QComboBox::activated and QCheckBox::clicked fire on user action, not on setCurrentIndex or
    // setChecked. Showing a combination from code therefore doesn't come back here and register it
    // again.
    connect(keyMenu(ui, row), &QComboBox::activated, this,
            [this, row](int) { keyMatrixChange(row); });
    for (int column = 0; column < 3; ++column)
      connect(modifierBox(ui, row, column), &QCheckBox::clicked, this,
              [this, row](bool) { modifierMatrixChange(row); });
  }
}

// Creates the service and wires its events before registering anything. Without a service it
// disables the tab's controls and returns, leaving the hot-key file untouched.
void HotKeysController::initHotKey() {
  std::string why;
  if (earmark::globalHotKeysAvailable(&why)) m_hotKeyService = earmark::createX11HotKeyService();
  if (m_hotKeyService) {
    m_hotKeyService->setPressHandler([this](int id) { MyHotKeyHandler(id); });
    m_hotKeyNotifier =
        new QSocketNotifier(m_hotKeyService->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_hotKeyNotifier, &QSocketNotifier::activated, this,
            [this]() { m_hotKeyService->dispatchEvents(); });
  } else {
    // Nothing can be registered: the tab says where to bind the commands instead.
    m_ui->lblHotKeys->setText(kNoGrabText);
    m_ui->lblHotKeys->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QWidget* w : {m_ui->m_modifierMatrix, m_ui->m_codeMatrix, m_ui->m_hotKeyForm})
      w->setEnabled(false);
    return;
  }
  // With an empty file each slot gets a default. Otherwise a slot falls back to its default only
  // when its own entry can't be used, so one missing entry doesn't reset the others.
  if (m_hotKeyFile->countOfHotKeys() == 0) {
    for (int slot = 0; slot < hotkey::kSlotCount; ++slot)
      setDefaultHotKey(slot, kDefaultCodes[slot]);
  } else {
    for (int slot = 0; slot < hotkey::kSlotCount; ++slot)
      if (!setDicHotKey(kSlotNames[slot])) setDefaultHotKey(slot, kDefaultCodes[slot]);
  }
}

// Takes the first combination the service accepts. For slot 0 (code 15, R) that is Alt+Ctrl+R, or
// Shift+Ctrl+R if the first is refused, and so on. When all four are refused the slot stays
// unregistered and nothing is saved for it.
void HotKeysController::setDefaultHotKey(int slot, int code) {
  for (uint32_t bits : kDefaultModifiers) {
    earmark::HotKeyService::Ref ref = 0;
    if (registerEventHotKey(code, bits, slot, &ref) != 0) continue;
    m_mapHotkey[slot] = ref;
    initRegisterHotKeyShown(slot, bits, code);
    return;
  }
}

// The result tells whether the file holds a usable entry, not whether it could be registered. A
// stored combination that the service refuses still gives true, so no default is tried and the
// entry stays in the file.
bool HotKeysController::setDicHotKey(const std::string& name) {
  const int slot = getIndexFromString(name);
  if (slot < 0) return false;
  const uint32_t bits = m_hotKeyFile->modifier(name);
  const int code = m_hotKeyFile->parseCodeValue(name);
  if (bits == 0 || code == -1) return false;
  initRegisterHotKey(slot, bits, code);
  return true;
}

void HotKeysController::initRegisterHotKey(int slot, uint32_t bits, int code) {
  earmark::HotKeyService::Ref ref = 0;
  if (registerEventHotKey(code, bits, slot, &ref) != 0) return;
  m_mapHotkey[slot] = ref;
  initRegisterHotKeyShown(slot, bits, code);
}

// Call only after a successful registration: it shows the combination in the row and also writes
// it to the file. With bits of Alt and Ctrl, columns 0 and 1 are ticked and column 2 is cleared.
void HotKeysController::initRegisterHotKeyShown(int slot, uint32_t bits, int code) {
  const Ui::MainWindow& ui = *m_ui;
  for (int column = 0; column < 3; ++column)
    modifierBox(ui, slot, column)->setChecked(bits & kColumnBits[column]);
  keyMenu(ui, slot)->setCurrentIndex(m_keyCode.positionOfKeyCode(code) - 1);
  comboField(ui, slot)->setText(QString::fromStdString(GetOutStr(bits, code)));
  m_hotKeyFile->addItem(getStringFromIndex(slot), bits & hotkey::kCmdKey, bits & hotkey::kOptionKey,
                        bits & hotkey::kShiftKey, code);
  m_hotKeyFile->saveFile();
}

// Registers the new combination before releasing the old one, so a refusal returns false with the
// old key still registered and m_mapHotkey unchanged.
bool HotKeysController::updateEventHotKey(int code, uint32_t bits, int slot) {
  earmark::HotKeyService::Ref ref = 0;
  if (registerEventHotKey(code, bits, slot, &ref) != 0) return false;
  auto it = m_mapHotkey.find(slot);
  if (it != m_mapHotkey.end()) unregisterEventHotKey(it->second);
  m_mapHotkey[slot] = ref;
  return true;
}

// Callers treat 0 as success and use ref only then.
int HotKeysController::registerEventHotKey(int code, uint32_t bits, int slot,
                                           earmark::HotKeyService::Ref* ref) {
  if (!m_hotKeyService) return earmark::HotKeyService::kNoService;
  const int status = m_hotKeyService->registerHotKey(code, bits, slot, ref);
  // The round trip may have queued events the socket notifier will not report.
  QMetaObject::invokeMethod(
      this,
      [this]() {
        // Checked again because this runs later from the event loop. Queuing also keeps press
        // handling out of the registration call itself.
        if (m_hotKeyService) m_hotKeyService->dispatchEvents();
      },
      Qt::QueuedConnection);
  return status;
}

void HotKeysController::unregisterEventHotKey(earmark::HotKeyService::Ref ref) {
  if (m_hotKeyService) m_hotKeyService->unregisterHotKey(ref);
}

// 0 means that the slot has no registration.
earmark::HotKeyService::Ref HotKeysController::hotKeyRef(int slot) const {
  auto it = m_mapHotkey.find(slot);
  return it == m_mapHotkey.end() ? 0 : it->second;
}

// ---- Editing a row ----------------------------------------------------------------

void HotKeysController::keyMatrixChange(int row) { matrixChange(row); }

void HotKeysController::modifierMatrixChange(int row) { matrixChange(row); }

void HotKeysController::matrixChange(int row) {
  if (row >= 0) handleHotKeyNotification(row);
}

// Applies the row as the user left it. It needs at least one modifier and a chosen key; until then
// a half-made choice changes nothing. Menu entry 4, for example, reads element 5 of m_keyCode.
void HotKeysController::handleHotKeyNotification(int row) {
  if (row < 0 || row > 2) return;
  uint32_t bits = 0;
  for (int column = 0; column < 3; ++column)
    if (checkModifierStatus(row, column)) bits |= kColumnBits[column];
  if (bits == 0) return;  // the boxes keep the user's state; the registered key stays
  const int position = keyMenu(*m_ui, row)->currentIndex();
  if (position < 0) return;
  const int code = m_keyCode.keyCodeForNthElement(position + 1);
  if (code < 0) return;
  // On refusal the text field and the file keep the last registered combination, while the boxes
  // and menu still show the attempted one.
  if (!updateEventHotKey(code, bits, row)) return;
  comboField(*m_ui, row)->setText(QString::fromStdString(GetOutStr(bits, code)));
  m_hotKeyFile->addItem(getStringFromIndex(row), bits & hotkey::kCmdKey, bits & hotkey::kOptionKey,
                        bits & hotkey::kShiftKey, code);
  m_hotKeyFile->saveFile();
}

int HotKeysController::checkModifierStatus(int row, int column) const {
  const QCheckBox* box = modifierBox(*m_ui, row, column);
  return box && box->isChecked() ? 1 : 0;
}

// ---- Names and texts ----------------------------------------------------------------

std::string HotKeysController::GetOutStr(uint32_t bits, int code) const {
  return hotkey::combinationText(bits, m_keyCode.keyStringforKeyCode(code));
}

std::string HotKeysController::getStringFromIndex(int slot) {
  return slot >= 0 && slot < hotkey::kSlotCount ? kSlotNames[slot] : std::string();
}

// The inverse of getStringFromIndex, but ignoring case; -1 for an unknown name, which setDicHotKey
// turns into false.
int HotKeysController::getIndexFromString(const std::string& name) {
  for (int slot = 0; slot < hotkey::kSlotCount; ++slot)
    if (strcasecmp(name.c_str(), kSlotNames[slot]) == 0) return slot;
  return -1;
}

// ---- Presses --------------------------------------------------------------------------

void HotKeysController::MyHotKeyHandler(int id) {
  // Queued: a press is read inside the service's event dispatch.
  switch (id) {
    case hotkey::kRecord:
      QMetaObject::invokeMethod(&m_device, &DeviceController::recordFromOutside,
                                Qt::QueuedConnection);
      break;
    case hotkey::kPause:
      QMetaObject::invokeMethod(&m_device, &DeviceController::pause, Qt::QueuedConnection);
      break;
    case hotkey::kStop:
      // The connection exists only while stop() runs, so takeStopped has to be emitted within that
      // call to be heard. Takes that end in another way don't raise takeSavedFromHotKey.
      QMetaObject::invokeMethod(
          this,
          [this]() {
            // Told only of the take this press stopped.
            const QMetaObject::Connection told =
                connect(&m_device, &DeviceController::takeStopped, this,
                        [this](const std::string& file, bool complete) {
                          // An incomplete take is not announced as saved.
                          if (complete) emit takeSavedFromHotKey(file);
                        });
            m_device.stop();
            // Without this each Stop press would leave another connection behind, and later takes
            // would be announced several times.
            disconnect(told);
          },
          Qt::QueuedConnection);
      break;
    default:
      break;
  }
}
