// MainControl core, device recording: record, pause and stop, the output
// file's checks and the file format of the chosen lists.
#include "MainControl.h"

#include "Alert.h"
#include "DCAudioFileRecorder.h"
#include "MessageText.h"
#include "Panels.h"
#include "SaveFolder.h"
#include "Tool.h"
#include "Workspace.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The root keeps its slash, so "/b.wav" gives "/", while "/a/b.wav" gives "/a" and a bare "b.wav"
// gives an empty string, which outPathIsCorrect rejects.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder that already ends in a slash gets no second one: "/" and "b.wav" give "/b.wav". With an
// empty folder the name comes back alone.
std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// Starts a recording or resumes a paused one, depending on m_status: 0 is idle, 1 recording, 2
// paused. A call while recording changes no state beyond installing the timer. Each early return
// before startRecording leaves m_status at 0, so the user can try again.
void MainControl::record() {
  // Its alerts and save panel run nested event loops, where hot keys and bus
  // calls may queue another record: that one does nothing.
  if (m_bInRecord) return;
  m_bInRecord = true;
  // The destructor clears the flag on every way out of the function, early returns included.
  // Without it, one cancelled alert would block all later recordings.
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{m_bInRecord};
  installAudioTimer();
  if (m_status == 2) {
    m_status = 1;
    if (m_audioFileRecorder) m_audioFileRecorder->setPause(false);
    // Only the start of the running interval is reset; m_duration keeps what pause() added. Ten
    // seconds recorded, a minute paused and five more recorded count as 15 seconds.
    m_intervalStart = now();
    m_stcStatus->setText(QString::fromStdString(m_strRecording));
    return;
  }
  if (m_status != 0) return;
  const std::string shown = m_ui->m_stcOutFile->text().toStdString();
  m_saveFolder = folderOf(shown);
  m_fileName = nameOf(shown);
  if (!outPathIsCorrect()) return;
  // outPathIsCorrect may have replaced folder and name through the save panel, so the label is
  // written again from the members.
  m_ui->m_stcOutFile->setText(QString::fromStdString(joined(m_saveFolder, m_fileName)));
  std::error_code ec;
  // A folder that already exists is no error here; ec is set only when the path can't be created.
  fs::create_directories(m_saveFolder, ec);
  if (ec) {
    earmark::showAlert("", ec.message(), {"OK"});
    return;
  }
  const std::string target = setFileExtName(joined(m_saveFolder, m_fileName));
  // A file still at the target is removed before the recorder starts. If removal fails, the
  // system's message is shown and nothing is recorded.
  if (fs::exists(target, ec) && !fs::remove(target, ec)) {
    earmark::showAlert("", ec.message(), {"OK"});
    return;
  }
  m_defaultFolder->writeFolder(m_saveFolder);
  // startRecording takes its folder and file name from these two members, so they must be set
  // before the call. The name is cut from target and so carries the extension that setFileExtName
  // gave it.
  m_gParentDir = m_saveFolder;
  m_gFileName = nameOf(target);
  if (startRecording() == 0) {
    m_duration = 0;
    m_intervalStart = now();
    m_stcDuration->setText("00:00:00");
    m_status = 1;
    m_stcStatus->setText(QString::fromStdString(m_strRecording));
  }
  setCtlEnable(m_ui->m_btnTime, false);
}

void MainControl::pause() {
  if (m_status != 1) return;
  m_status = 2;
  if (m_audioFileRecorder) m_audioFileRecorder->setPause(true);
  m_stcStatus->setText(QString::fromStdString(m_strPause));
  // Closes the running interval, so the time until the next record() is not counted.
  m_duration += now() - m_intervalStart;
  setCtlEnable(m_ui->m_btnTime, true);
}

void MainControl::stop() {
  // Both a running and a paused recording can be stopped; when idle the call does nothing.
  if (m_status != 1 && m_status != 2) return;
  m_status = 0;
  stopRecording();
  m_duration = 0;
  m_stcDuration->setText("00:00:00");
  m_stcStatus->setText(QString::fromStdString(m_strReady));
  setCtlEnable(m_ui->m_btnTime, true);
  setCtlEnable(m_ui->m_btnRecord, true);
}

// Builds and starts a recorder from the current device, source and chosen lists. Returns 0 on
// success, otherwise the status of the step that failed.
int MainControl::startRecording() {
  m_audioFileRecorder.reset();
  auto recorder = std::make_unique<DCAudioFileRecorder>(m_devices.get());
  const uint32_t source = getDataSource(m_ui->deviceSourceMenu->currentText().toStdString());
  const AudioStreamBasicDescription format = construcASBD();
  const uint32_t device = m_myDevice ? m_myDevice->deviceID : 0xFFFFFFFF;
  int status = recorder->ConfigureRecorder(device, source, vol(), m_gParentDir, m_gFileName, &format);
  if (status == 0) status = recorder->Start();
  // The member takes ownership only after both steps succeed. On failure the local recorder is
  // destroyed on return and the member stays null, which is why pause() and stopRecording() test
  // it.
  if (status == 0) m_audioFileRecorder = std::move(recorder);
  return status;
}

int MainControl::stopRecording() {
  if (!m_audioFileRecorder) return 0;
  const int status = m_audioFileRecorder->Stop();
  m_audioFileRecorder.reset();  // completes the file
  return status;
}

// Returns true when recording may go on to m_saveFolder and m_fileName, which it may change. The
// existence test uses the name with its extension applied, the same path record() writes to.
bool MainControl::outPathIsCorrect() {
  if (m_saveFolder.empty() || m_fileName.empty()) {
    earmark::showAlert("", "Please select the target file!", {"OK"});
    return false;
  }
  std::error_code ec;
  while (fs::exists(setFileExtName(joined(m_saveFolder, m_fileName)), ec)) {
    const int pressed = earmark::showAlert(
        "", formatWithText("[%@] already exists", joined(m_saveFolder, m_fileName)), {"Replace", "Rename", "Ingore"});
    // The result is the index of the pressed button: 0 accepts replacing the file, 1 goes on to
    // the save panel, and anything else cancels the recording.
    if (pressed == 0) return true;
    if (pressed != 1) return false;
    earmark::PanelRequest request;
    request.directory = m_saveFolder;
    request.fileName = m_fileName;
    const std::string chosen = earmark::runSavePanel(request);
    // A cancelled panel returns to the loop, which asks again as long as the file exists.
    if (chosen.empty()) continue;
    m_saveFolder = folderOf(chosen);
    m_fileName = nameOf(chosen);
    return true;
  }
  return true;
}

void MainControl::setOutPath() {
  earmark::PanelRequest request;
  // Before any folder has been chosen, the panel opens in the folder of the path shown in the
  // label.
  request.directory = m_saveFolder.empty() ? folderOf(m_ui->m_stcOutFile->text().toStdString()) : m_saveFolder;
  const std::string chosen = earmark::runSavePanel(request);
  if (chosen.empty()) return;
  m_saveFolder = folderOf(chosen);
  m_fileName = setFileExtName(nameOf(chosen));
  m_ui->m_stcOutFile->setText(QString::fromStdString(joined(m_saveFolder, m_fileName)));
}

void MainControl::explore() {
  const std::string shown = m_ui->m_stcOutFile->text().toStdString();
  if (shown.empty()) return;
  if (!earmark::revealInFileManager(shown)) {
    const std::string text = Tool::getString("NoFileErr", "The file [%@] doesn't not exist.", "status");
    earmark::showAlert("", formatWithText(text, shown), {"Ok"});
  }
}

// Starts from an all-zero description and fills in only what the chosen type needs. Type names
// match in any case; a type not listed leaves mFormatID at 0.
AudioStreamBasicDescription MainControl::construcASBD() const {
  AudioStreamBasicDescription f{};
  f.mSampleRate = static_cast<float>(std::atof(m_ui->m_comOutRate->currentText().toStdString().c_str()));
  f.mChannelsPerFrame = static_cast<uint32_t>(textToNum(m_ui->m_comOutChannel->currentText().toStdString()));
  const std::string type = m_ui->m_comOutType->currentText().toStdString();
  const uint32_t bits = static_cast<uint32_t>(std::atoi(m_ui->m_comOutBits->currentText().toStdString().c_str()));
  if (!strcasecmp(type.c_str(), "aiff") || !strcasecmp(type.c_str(), "aif")) {
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = 14;  // big-endian, signed integer, packed
    f.mFramesPerPacket = 1;
    f.mBitsPerChannel = bits;
    // Interleaved samples: 16 bits in 2 channels make 16 * 2 / 8 = 4 bytes per frame. A PCM packet
    // is a single frame, so the packet size is the same.
    f.mBytesPerFrame = bits * f.mChannelsPerFrame / 8;
    f.mBytesPerPacket = f.mBytesPerFrame;
  } else if (!strcasecmp(type.c_str(), "mp3")) {
    f.mFormatID = audioFourCC('.', 'm', 'p', '3');
  } else if (!strcasecmp(type.c_str(), "wav")) {
    f.mFormatID = kAudioFormatULaw;
    f.mFramesPerPacket = 1;
    f.mBitsPerChannel = bits;
  } else if (!strcasecmp(type.c_str(), "aac") || !strcasecmp(type.c_str(), "m4a")) {
    f.mFormatID = audioFourCC('a', 'a', 'c', ' ');
    // An AAC packet holds 1024 frames; its size in bytes varies, so the byte fields stay 0.
    f.mFramesPerPacket = 1024;
  }
  return f;
}
