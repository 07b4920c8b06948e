// MainControl(AppOps): what the engine's status messages, the encoders' open,
// close and failure reports and their progress do on the main thread, and the
// start of an encoder.
#include "MainControl.h"

#include "Alert.h"
#include "JxAudioEngine.h"
#include "MessageText.h"
#include "ProcessList.h"
#include "Tool.h"
#include "appStatusRules.h"
#include "bufferManager.h"
#include "encoderFailure.h"
#include "encoderParams.h"
#include "fileItem.h"
#include "sendData.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// How long lauchEncode waits for the path's queue to take the parameter record.
constexpr auto kParameterQueueWait = std::chrono::seconds(2);

}  // namespace

// ---- Recorder status ----------------------------------------------------------------

void MainControl::handleRecorderStatus(const callBackData& event) {
  if (bStopServer() || !m_appRecorder || event.mIsMainRecord == 0) return;
  std::shared_ptr<appItem> item = pathIDNode(event.mPathID);
  if (!item) return;
  const uint32_t message = static_cast<uint32_t>(event.mMsgID);
  if (message == JX_RECORDER_MSG_SERVER_LOST) m_serverLostPaths.insert(event.mPathID);
  const recorderMessageEffect effect = recorderMessage(message, item->statusBits(), false);
  const uint32_t path = event.mPathID;
  switch (effect.action) {
    case recorderAction::zeroFillOff:
      JxAudioRecordItemApp_SetRecordProcessBackZero(path, false);
      break;
    case recorderAction::startRecording:
      if (m_bufferManager) m_bufferManager->addItem(path);
      JxAudioRecordItemApp_SetRecordProcessMute(path, item->m_bMuteRecord);
      // The item's remove-silence setting holds for the whole recording.
      JxAudioRecordItemApp_SetRecordProcessBackZero(path, !item->m_bDeleteBackVoice);
      break;
    case recorderAction::streamEnded:
      // The send thread uses the stream's resampler and container: it drops them itself.
      if (event.mIoProcID != 0 && m_bufferManager)
        m_bufferManager->streamEnded(path, event.mIoProcID);
      break;
    case recorderAction::none:
      break;
  }
  // Bits change only here and in the row actions, both on the main thread;
  // the lock is for the readers on other threads.
  item->setStatusBits(effect.bits);
  if (effect.stop) {
    // Chunks the engine delivered inside its stop call belong to this recording.
    m_appRecorder->drainCallbacks();
    handStopRecord(path, event.mIoProcID);
  }
  if (effect.refresh) updateRecordStatus(path, event.mIoProcID, int(message));
}

int MainControl::updateRecordStatus(uint64_t pathID, uint64_t ioProcID, int messageID) {
  if (pathID == 0) return -1;
  std::shared_ptr<appItem> item = pathIDNode(uint32_t(pathID));
  if (!item) return -2;
  if (ioProcID == 0) {
    const itemStatusValue value = itemStatusFor(item->statusBits(), uint32_t(messageID));
    item->handleItemStatusEx(value.status, value.text);
  }
  reloadAppList();
  return 0;
}

void MainControl::handStopRecord(uint64_t pathID, uint64_t ioProcID) {
  std::shared_ptr<appItem> item = pathIDNode(uint32_t(pathID));
  if (!item) return;
  if (ioProcID != 0) {
    if (m_bufferManager) m_bufferManager->removeDequeData(pathID, ioProcID);
    return;
  }
  item->m_bStopAsked = true;
  // What the path still holds reaches the encoder before it is told to finish.
  if (m_bufferManager) m_bufferManager->flushPath(pathID);
  std::vector<uint32_t> encoders;
  m_appRecorder->active().getEncodeIDs(pathID, encoders);
  if (encoders.empty()) {
    // An encoder that did not report "opened" yet is stopped when it does.
    if (item->encoderStatus() != kEncoderNone) item->m_bStopPending = true;
  }
  for (uint32_t encoder : encoders) {
    (void)encoder;
    if (m_bufferManager) m_bufferManager->setStopEncode(pathID, true);
  }
  if (item->m_encodePID == 0 && item->encoderStatus() == kEncoderNone) {
    item->m_bEnablePP = true;
    item->setStatusBits(item->statusBits() & ~kItemPaused);
  } else {
    // Record waits for the finishing encoder's close (also when the engine stopped by itself).
    item->m_bEnablePP = false;
  }
  reloadAppList();
}

// ---- Encoder start -------------------------------------------------------------------

std::string MainControl::extName(const std::string& format) const {
  return ::extName(m_appProfiles, format);
}

std::unique_ptr<encodeParam> MainControl::createEncodeParam(const appItem& item,
                                                            const fileItem& entry) const {
  return ::createEncodeParam(m_appProfiles, item.m_itemFormat, item.m_strGuid, entry.mFullFileName);
}

void MainControl::addItemASBD(uint64_t pathID, const AudioStreamBasicDescription& asbd) {
  if (m_bufferManager) m_bufferManager->addItemAudioParam(pathID, targetFormat(asbd));
}

std::string MainControl::reserveOutputFile(appItem& item, fileItem& entry) {
  // Two recordings of the same name in the same second get numbered names;
  // the file is created here, exclusively, so no recording overwrites another.
  const std::string stem =
      entry.mFileName.substr(0, entry.mFileName.size() - entry.mExtName.size() - 1);
  for (int n = 1; n < 1000; ++n) {
    const std::string name =
        n == 1 ? entry.mFileName : stem + "-" + std::to_string(n) + "." + entry.mExtName;
    const std::string full = entry.mPath == "/" ? "/" + name : entry.mPath + "/" + name;
    const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return "";
    }
    close(fd);
    entry.mFileName = name;
    entry.mFullFileName = full;
    item.m_outFile = full;
    return full;
  }
  return "";
}

void MainControl::lauchEncode(const std::shared_ptr<appItem>& item) {
  // The launch claimed by the audio-chunk thread runs once.
  {
    std::lock_guard<std::mutex> guard(item->m_lock);
    if (item->m_encoderStatus != kEncoderClaimed) return;
  }
  auto release = [&](bool block) {
    std::lock_guard<std::mutex> guard(item->m_lock);
    item->m_encoderStatus = kEncoderNone;
    if (block) item->m_bLaunchBlocked = true;
  };
  // A recording that stopped meanwhile gets no encoder; its Record button comes back.
  if (bStopServer() || !(item->statusBits() & kItemRecording) || !m_bufferManager) {
    release(false);
    if (item->m_encodePID == 0) {
      item->m_bEnablePP = true;
      item->m_bStopPending = false;
      reloadAppList();
    }
    return;
  }
  const uint32_t path = uint32_t(item->m_pathID);
  const std::string extension = extName(item->m_itemFormat);
  std::unique_ptr<fileItem> entry = createFileItem(*item, extension, m_outAppDataPath);
  std::unique_ptr<encodeParam> params =
      extension.empty() ? nullptr : createEncodeParam(*item, *entry);
  if (!params) {
    // Without parameters no encoder starts, and none is tried again until Record.
    release(true);
    JxAudioRecordItemApp_StopRecordApp(path);
    earmark::showAlert(
        "",
        formatWithText(Tool::getMessage("The format \"%@\" has no usable profile. Choose "
                                        "another one with \"Advanced options\"."),
                       item->m_itemFormat),
        buttonTitles({"OK"}));
    return;
  }
  const std::string file = reserveOutputFile(*item, *entry);
  if (file.empty()) {
    release(true);
    JxAudioRecordItemApp_StopRecordApp(path);
    earmark::showAlert("",
                       formatWithText(Tool::getMessage("The file \"%@\" cannot be created."),
                                      entry->mFullFileName),
                       buttonTitles({"OK"}));
    return;
  }
  params.reset(
      ::createEncodeParam(m_appProfiles, item->m_itemFormat, item->m_strGuid, file).release());
  if (!params || JxAudioEncodItemApp_LoadEncoderAppEx(path, path) != 0) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    release(false);
    return;
  }
  auto record = std::make_unique<sendData>(path, item->m_recordPID, item->m_procID, kMsgEncodeParam,
                                           1, params.release(), 0);
  record->setFlag(true);
  m_bufferManager->addItem(path);
  const auto until = std::chrono::steady_clock::now() + kParameterQueueWait;
  bool queued = false;
  while (!bStopServer() && std::chrono::steady_clock::now() < until) {
    if ((queued = m_bufferManager->addFirstData(record))) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!queued) {
    release(false);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(item->m_lock);
    item->m_encoderStatus = kEncoderLaunched;
  }
  {
    std::lock_guard<std::mutex> guard(m_lockFileItem);
    m_arrFileItem.push_back(std::move(entry));
  }
  updateFileItems();
}

// ---- Encoder events -----------------------------------------------------------------

void MainControl::handleEncodeStatus(const callBackData& event) {
  if (!m_appRecorder) return;
  switch (event.mMsgID) {
    case JX_ENCODER_MSG_OPENED:
      openEncoder(event.mPathID, event.mEncodeID, event.mIoProcID);
      break;
    case JX_ENCODER_MSG_CLOSED:
      closeEncoder(event.mPathID, event.mEncodeID, event.mIoProcID);
      break;
    case kEncoderMsgFailed:
      encoderFailed(event.mPathID, event.mEncodeID, event.mIoProcID);
      break;
    default:
      break;
  }
}

void MainControl::openEncoder(uint64_t pathID, uint64_t encodePID, uint64_t) {
  {
    std::lock_guard<std::mutex> guard(m_lockFileItem);
    for (auto& entry : m_arrFileItem) {
      if (entry->mPathID == pathID && entry->mRecording && entry->mEncodePID == 0) {
        entry->mEncodePID = encodePID;
        break;
      }
    }
  }
  if (!m_bufferManager || !m_bufferManager->retainRecordEx(pathID)) {
    // No control record: the encoder could never be stopped or report progress.
    earmark::processList().sendSignal(pid_t(encodePID), SIGTERM);
    earmark::showAlert(
        "", Tool::getMessage("The recording could not start: too many encoders are running."),
        buttonTitles({"OK"}));
    return;
  }
  m_appRecorder->active().addItem(pathID, uint32_t(encodePID));
  m_appRecorder->activeChanged();
  std::shared_ptr<appItem> item = pathIDNode(uint32_t(pathID));
  if (!item) return;
  item->m_encodePID = encodePID;
  if (item->m_bStopPending || !(item->statusBits() & kItemRecording)) {
    item->m_bStopPending = false;
    m_bufferManager->flushPath(pathID);
    m_bufferManager->setStopEncode(pathID, true);
  }
}

std::string MainControl::finishFileEntry(uint64_t pathID, uint64_t encodePID) {
  // The encoder's last interval was posted before its close report.
  m_appRecorder->settleIntervals();
  handleEncodeInterval();
  const double last = m_bufferManager ? m_bufferManager->getIntervalEx(pathID) : 0;
  std::lock_guard<std::mutex> guard(m_lockFileItem);
  for (auto& entry : m_arrFileItem) {
    if (!entry->mRecording || entry->mPathID != pathID ||
        (entry->mEncodePID != encodePID && entry->mEncodePID != 0))
      continue;
    if (last >= 1e-16) entry->mDbInterval += last;
    entry->mDbDuration += entry->mDbInterval;
    entry->mDbInterval = 0;
    entry->getDuration();
    entry->getFileSizeStr(entry->getFileSize());
    entry->mRecording = false;
    entry->mPathID = 0;
    entry->mEncodePID = 0;
    return entry->mFileName;
  }
  return "";
}

void MainControl::closeEncoder(uint64_t pathID, uint64_t encodePID, uint64_t) {
  bool known = false;
  {
    std::lock_guard<std::mutex> guard(m_lockFileItem);
    // An encoder that closes before it opened (it got no parameters, its file
    // could not be opened) ends the entry that waited for it.
    for (auto& entry : m_arrFileItem)
      known = known || (entry->mRecording && entry->mPathID == pathID &&
                        (entry->mEncodePID == encodePID || entry->mEncodePID == 0));
  }
  std::shared_ptr<appItem> item = pathIDNode(uint32_t(pathID));
  // An encoder that closed before it opened (no parameters, no file) still frees its item.
  const bool itsEncoder = item && (item->m_encodePID == encodePID || item->m_encodePID == 0);
  std::string fileName;
  if (known) fileName = finishFileEntry(pathID, encodePID);
  const bool wasActive = m_appRecorder->active().rmItem(pathID, uint32_t(encodePID));
  if (wasActive) {
    m_appRecorder->activeChanged();
    if (m_bufferManager) m_bufferManager->releaseRecordEx(pathID);
  }
  updateFileItems();
  if (!item || !itsEncoder) return;
  // The path's reader is gone: its unread records in the region are reclaimed
  // (a published record otherwise waits for its reader however long).
  if (m_bufferManager) m_bufferManager->readerGone(pathID);
  if (!bStopServer() && JxAudioRecordItemApp_IsRecordItemAppRecording(uint32_t(pathID)))
    JxAudioRecordItemApp_StopRecordApp(uint32_t(pathID));
  // An encoder that closes while its recording was not asked to stop died or failed.
  if (known && !item->m_bStopAsked && !m_encoderFailures.count(encodePID))
    m_encoderFailures[encodePID] = encoderFailureText(fileName, 0);
  item->m_bEnablePP = true;
  item->m_bStopPending = false;
  item->m_bStopAsked = false;
  {
    std::lock_guard<std::mutex> guard(item->m_lock);
    item->m_itemStatusEx &= ~kItemPaused;
    item->m_encoderStatus = kEncoderNone;
  }
  item->m_encodePID = 0;
  const uint64_t refusedFrames = item->m_refusedFrames.exchange(0);
  const uint32_t refusedRate = item->m_refusedRate.load();
  reloadAppList();
  // A failure reported before the close is told once, now that the entry ended.
  auto failure = m_encoderFailures.find(encodePID);
  if (failure != m_encoderFailures.end()) {
    const std::string text = failure->second;
    m_encoderFailures.erase(failure);
    earmark::showAlert("", text, buttonTitles({"OK"}));
  }
  if (m_serverLostPaths.erase(pathID) && known) {
    const std::string text = Tool::getMessage(
        "The recording \"%@\" stopped because the connection to the audio server was lost. The "
        "file holds everything up to that moment.");
    earmark::showAlert("", formatWithText(text, fileName), buttonTitles({"OK"}));
  }
  // Audio the path's queue refused is missing from the file: said at its end.
  if (known && refusedFrames > 0 && refusedRate > 0) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", double(refusedFrames) / refusedRate);
    const std::string text =
        Tool::getMessage("%@ s of the recording \"%@\" were lost: its encoder could not keep up.");
    earmark::showAlert("", formatWithText(formatWithText(text, seconds), fileName),
                       buttonTitles({"OK"}));
  }
}

void MainControl::encoderFailed(uint64_t pathID, uint64_t encodePID, uint64_t value) {
  std::string file;
  {
    std::lock_guard<std::mutex> guard(m_lockFileItem);
    for (auto& entry : m_arrFileItem)
      if (entry->mPathID == pathID && (entry->mEncodePID == encodePID || entry->mEncodePID == 0))
        file = entry->mFileName;
  }
  m_encoderFailures[encodePID] = encoderFailureText(file, value);
}

// ---- Progress -------------------------------------------------------------------------

void MainControl::handleEncodeInterval() {
  bool changed = false;
  while (std::optional<intervalSet::Group> group = m_appRecorder->intervals().rmFirstGroup()) {
    std::lock_guard<std::mutex> guard(m_lockFileItem);
    for (const encodeInterval& report : *group) {
      for (auto& entry : m_arrFileItem) {
        if (!entry->mRecording || entry->mPathID != report.mPathID) continue;
        entry->mDbInterval += report.mInterval;
        changed = entry->updateFileUIInfo() || changed;
        break;
      }
    }
  }
  if (changed) updateFileItems();
}
