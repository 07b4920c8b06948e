// MainControl core, device recording: the output format lists built from the
// device-recording profile sets, and the output file's extension.
#include "MainControl.h"

#include "SaveFolder.h"
#include "ui_MainWindow.h"
#include "wide_text.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace {

// Wide text holds the UTF-8 bytes one per character (see wide_text.h).
QString fromWide(const wchar_t* s) {
  const CW2AEX narrow(s);
  return QString::fromUtf8(narrow.get() ? narrow.get() : "");
}
QString fromWide(const std::wstring& s) { return fromWide(s.c_str()); }
std::wstring toWide(const QString& s) {
  const CA2WEX wide(s.toUtf8().constData());
  return wide.get() ? wide.get() : L"";
}

// Selects the first entry equal to `wanted` ignoring case; false when there is none.
bool selectTitle(QComboBox* list, const QString& wanted) {
  for (int i = 0; i < list->count(); ++i) {
    if (list->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) {
      list->setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

void refill(QComboBox* list, const QStringList& entries) {
  const QSignalBlocker quiet(list);
  list->clear();
  list->addItems(entries);
  list->setCurrentIndex(-1);
}

}  // namespace

void MainControl::initProfiles() {
  Ui::MainWindow& ui = *m_ui;
  for (QComboBox* list : {ui.m_comOutType, ui.m_comOutBits, ui.m_comOutRate, ui.m_comOutChannel}) refill(list, {});
  m_profiles.clear();
  zq_load_format_table(m_profiles, zq_profile_use::device);
  // The type list follows the order of the profile files, not the table's.
  QStringList types;
  for (size_t i = 0; i < zq_profile_file_count; ++i) {
    const zq_profile_file& file = zq_profile_files[i];
    if (!file.device) continue;
    const std::wstring suffix = std::wstring(L"/") + file.file;
    for (const auto& [format, set] : m_profiles) {
      const std::wstring& name = set->getfilename();
      const bool fromFile = name == file.file ||
          (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
      if (fromFile && !types.contains(fromWide(format))) types << fromWide(format);
    }
  }
  refill(ui.m_comOutType, types);
  m_nsBits.clear();
  m_nsRate.clear();
  m_nsChannel.clear();
  m_mapChannel = {{1, "Mono"}, {2, "Stereo"}};
  m_profile = nullptr;
  changeType();
}

void MainControl::changeType() {
  Ui::MainWindow& ui = *m_ui;
  if (ui.m_comOutType->count() == 0) return;
  if (ui.m_comOutType->currentIndex() < 0) ui.m_comOutType->setCurrentIndex(0);
  if (ui.m_comOutBits->currentIndex() >= 0) m_nsBits = ui.m_comOutBits->currentText().toStdString();
  m_profile = zq_find_format(m_profiles, toWide(ui.m_comOutType->currentText()).c_str());
  m_wsCodec.clear();
  if (m_profile && !m_profile->get_acodec_param().empty())
    m_wsCodec = m_profile->get_acodec_param().begin()->second.get_value(L"codec");
  initBits();
  const std::string shown = ui.m_stcOutFile->text().toStdString();
  const std::string ext = outputExtName();
  if (!shown.empty() && !ext.empty()) {
    const size_t slash = shown.rfind('/');
    const size_t dot = shown.rfind('.');
    const std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                                 ? shown.substr(0, dot) : shown;
    ui.m_stcOutFile->setText(QString::fromStdString(stem + "." + ext));
  }
}

void MainControl::changeBits() {
  if (m_ui->m_comOutBits->currentIndex() < 0) initBits();
  else initRate();
}

void MainControl::changeRate() {
  if (m_ui->m_comOutBits->currentIndex() >= 0) initChannel();
}

void MainControl::initBits() {
  QComboBox* list = m_ui->m_comOutBits;
  if (m_ui->m_comOutType->currentIndex() < 0) return;
  if (list->currentIndex() >= 0) m_nsBits = list->currentText().toStdString();
  refill(list, bits());
  if (!selectTitle(list, QString::fromStdString(m_nsBits)) && list->count() > 0) {
    list->setCurrentIndex(0);
    m_nsBits = list->currentText().toStdString();
  }
  initRate();
}

void MainControl::initRate() {
  QComboBox* list = m_ui->m_comOutRate;
  if (m_ui->m_comOutBits->currentIndex() < 0) return;
  if (list->currentIndex() >= 0) m_nsRate = list->currentText().toStdString();
  const QStringList rates = SampleRate();
  refill(list, rates);
  if (!selectTitle(list, QString::fromStdString(m_nsRate)) && list->count() > 0) {
    int chosen = 0;
    for (const char* preferred : {"44100", "32000", "48000", "22050"}) {
      const int at = rates.indexOf(preferred);
      if (at >= 0) {
        chosen = at;
        break;
      }
    }
    list->setCurrentIndex(chosen);
    m_nsRate = list->currentText().toStdString();
  }
  initChannel();
}

void MainControl::initChannel() {
  QComboBox* list = m_ui->m_comOutChannel;
  if (m_ui->m_comOutRate->currentIndex() < 0) return;
  if (list->currentIndex() >= 0) m_nsChannel = list->currentText().toStdString();
  const QStringList counts = channels();
  refill(list, counts);
  if (!selectTitle(list, QString::fromStdString(m_nsChannel)) && list->count() > 0) {
    const int stereo = counts.indexOf("Stereo");
    list->setCurrentIndex(stereo >= 0 ? stereo : 0);
    m_nsChannel = list->currentText().toStdString();
  }
}

QStringList MainControl::bits() const {
  QStringList out;
  if (!m_profile || m_profile->get_acodec_param().empty()) return out;
  for (const auto& entry : m_profile->get_acodec_param().begin()->second.sample_fmts) out << fromWide(entry.first);
  return out;
}

QStringList MainControl::SampleRate() const {
  QStringList out;
  if (!m_profile || m_ui->m_comOutBits->currentIndex() < 0) return out;
  const acodec_rate_map* rates =
      m_profile->find_audio_sample_rate(m_wsCodec.c_str(), toWide(m_ui->m_comOutBits->currentText()).c_str());
  if (!rates) return out;
  std::vector<std::wstring> keys;
  for (const auto& entry : *rates) keys.push_back(entry.first);
  std::stable_sort(keys.begin(), keys.end(), [](const std::wstring& a, const std::wstring& b) {
    return std::wcstol(a.c_str(), nullptr, 10) < std::wcstol(b.c_str(), nullptr, 10);
  });
  for (const std::wstring& k : keys) out << fromWide(k);
  return out;
}

QStringList MainControl::channels() const {
  QStringList out;
  if (!m_profile || m_ui->m_comOutBits->currentIndex() < 0 || m_ui->m_comOutRate->currentIndex() < 0) return out;
  const acodec_channel_map* counts =
      m_profile->find_audio_channels(m_wsCodec.c_str(), toWide(m_ui->m_comOutBits->currentText()).c_str(),
                                     toWide(m_ui->m_comOutRate->currentText()).c_str());
  if (!counts) return out;
  for (const auto& entry : *counts) {
    const long n = std::wcstol(entry.first.c_str(), nullptr, 10);
    if (n >= 0 && n <= 2) out << QString::fromStdString(numToText(static_cast<int>(n)));
  }
  return out;
}

int MainControl::textToNum(const std::string& text) const {
  for (const auto& [count, label] : m_mapChannel)
    if (strcasecmp(label.c_str(), text.c_str()) == 0) return count;
  return std::atoi(text.c_str());
}

std::string MainControl::numToText(int count) const {
  auto found = m_mapChannel.find(count);
  return found != m_mapChannel.end() ? found->second : std::to_string(count);
}

std::string MainControl::outputExtName() const {
  if (!m_profile) return "";
  std::string ext = fromWide(tkv_get_value(m_profile->get_main(), L"extname")).toStdString();
  if (strcasecmp(ext.c_str(), "aac") == 0) ext = "m4a";
  return ext;
}

std::string MainControl::setFileExtName(const std::string& name) const {
  const std::string ext = outputExtName();
  if (ext.empty()) return name;
  const std::string suffix = "." + ext;
  if (name.size() >= suffix.size() &&
      strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0)
    return name;
  return name + suffix;
}
