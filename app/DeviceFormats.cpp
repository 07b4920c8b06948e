// DeviceController: the four format lists, shown from the
// device format model (profiles/DeviceFormatModel.h), which holds the rules.
#include "DeviceController.h"

#include "DeviceFormatModel.h"
#include "Tool.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

QStringList toList(const std::vector<std::string>& entries) {
  QStringList out;
  for (const std::string& e : entries) out << QString::fromStdString(e);
  return out;
}

// Signals are held back while the menu is changed. The entries are rebuilt only when they differ
// from those shown, so a plain change of choice leaves the list alone. A choice that isn't in the
// entries gives index -1, which shows no selection.
void show(QComboBox* list, const std::vector<std::string>& entries, const std::string& chosen) {
  const QSignalBlocker quiet(list);
  const QStringList titles = toList(entries);
  QStringList shown;
  for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
  if (shown != titles) {
    list->clear();
    list->addItems(titles);
  }
  list->setCurrentIndex(titles.indexOf(QString::fromStdString(chosen)));
}

// Keys of the format choice in the settings store ("profile").
struct FormatKeys {
  const char* type = "DeviceType";
  const char* bits = "DeviceBits";
  const char* rate = "DeviceRate";
  const char* channels = "DeviceChannels";
};
// These strings are the link to choices saved by earlier runs: after renaming one, the saved value
// is no longer found.
const FormatKeys kFormatKeys;

// A missing key and a value of another type both give an empty text, which initProfiles treats as
// nothing saved for the type.
std::string storedText(const char* key) {
  const PlistValue value = Tool::readProfile(key);
  return value.isString() ? value.toString() : std::string();
}

}  // namespace

// The order matters: the model loads its lists before a choice can be restored, and the menus are
// filled before changeType, which reads the type from the menu. Needs attach first.
void DeviceController::initProfiles() {
  m_formats->load();
  // The last run's choices, where the lists still offer them.
  const std::string type = storedText(kFormatKeys.type);
  if (!type.empty())
    m_formats->restore(type, storedText(kFormatKeys.bits), storedText(kFormatKeys.rate),
                       storedText(kFormatKeys.channels));
  showFormatLists();
  // Brings the extension of the shown file in line with the restored type and saves the choices in
  // force, so a saved choice that was not taken over is replaced in the store.
  changeType();
}

// Writes the model's choices rather than the menus' texts, and all four together, because choosing
// one can move the others.
void DeviceController::rememberFormatChoice() {
  Tool::writeProfile(kFormatKeys.type, PlistValue(m_formats->type()));
  Tool::writeProfile(kFormatKeys.bits, PlistValue(m_formats->bitsChoice()));
  Tool::writeProfile(kFormatKeys.rate, PlistValue(m_formats->rate()));
  Tool::writeProfile(kFormatKeys.channels, PlistValue(m_formats->channel()));
}

void DeviceController::showFormatLists() {
  Ui::MainWindow& ui = *m_ui;
  show(ui.m_comOutType, m_formats->types(), m_formats->type());
  show(ui.m_comOutBits, m_formats->bits(), m_formats->bitsChoice());
  show(ui.m_comOutRate, m_formats->rates(), m_formats->rate());
  show(ui.m_comOutChannel, m_formats->channels(), m_formats->channel());
}

void DeviceController::changeType() {
  Ui::MainWindow& ui = *m_ui;
  // An empty menu has an empty current text, which must not reach the model as a type.
  if (ui.m_comOutType->count() == 0) return;
  m_formats->chooseType(ui.m_comOutType->currentText().toStdString());
  // A new type can bring other bits, rates and channels, so all the menus are shown again from the
  // model.
  showFormatLists();
  const std::string shown = ui.m_stcOutFile->text().toStdString();
  // Only the field changes here. m_defaultStem holds no extension, so a default name is still
  // recognised as one after "take.wav" has become "take.m4a".
  ui.m_stcOutFile->setText(QString::fromStdString(m_formats->replaceExtension(shown)));
  rememberFormatChoice();
}

void DeviceController::changeBits() {
  m_formats->chooseBits(m_ui->m_comOutBits->currentText().toStdString());
  // Shows what the model settled on, which may differ from the entry picked or affect another
  // list.
  showFormatLists();
  rememberFormatChoice();
}

void DeviceController::changeRate() {
  m_formats->chooseRate(m_ui->m_comOutRate->currentText().toStdString());
  showFormatLists();
  rememberFormatChoice();
}

void DeviceController::changeChannel() {
  m_formats->chooseChannel(m_ui->m_comOutChannel->currentText().toStdString());
  // The menus aren't shown again here: the picked entry stays as the user left it.
  rememberFormatChoice();
}

// These answer from the model, not from the menus, so they don't depend on attach.
QStringList DeviceController::bits() const { return toList(m_formats->bits()); }
QStringList DeviceController::SampleRate() const { return toList(m_formats->rates()); }
QStringList DeviceController::channels() const { return toList(m_formats->channels()); }
int DeviceController::textToNum(const std::string& text) const {
  return m_formats->textToNum(text);
}
std::string DeviceController::numToText(int count) const { return m_formats->numToText(count); }
std::string DeviceController::outputExtName() const { return m_formats->outputExtName(); }
// recordTake and both path checks use this one rule, so the name tested for existence is the name
// the recorder gets.
std::string DeviceController::setFileExtName(const std::string& name) const {
  return m_formats->setFileExtName(name);
}
const zq_formattable& DeviceController::deviceProfiles() const { return m_formats->table(); }
