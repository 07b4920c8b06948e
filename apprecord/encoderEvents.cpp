// What the encoders' reports do: open (the control record is claimed and the
// encoder listed), close (the entry ends, the item is free again, the user is
// told what went wrong), failure, and progress into the record bin.
#include "JxAudioEngine.h"
#include "MessageText.h"
#include "ProcessList.h"
#include "Tool.h"
#include "appRecordingCore.h"
#include "bufferManager.h"
#include "encoderFailure.h"

#include <signal.h>

#include <cstdio>

void appRecordingCore::handleEncodeStatus(const callBackData& event) {
  if (!m_recorder) return;
  if (deferBehindStop(event.mPathID,
                      [this, kept = event.statusCopy()] { handleEncodeStatus(*kept); }))
    return;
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
    case JX_ENCODER_MSG_FILE_CLOSED:
      trackFileClosed(event.mPathID, event.mEncodeID);
      break;
    case JX_ENCODER_MSG_FILE_OPENED:
      trackFileOpened(event.mPathID, event.mEncodeID);
      break;
    case JX_ENCODER_MSG_FILE_JOINED:
      trackFileJoined(event.mPathID);
      break;
    default:
      break;
  }
}

void appRecordingCore::openEncoder(uint64_t pathID, uint64_t encodePID, uint64_t) {
  m_bin.encoderOpened(pathID, encodePID);
  if (!m_buffers || !m_buffers->retainRecordEx(pathID)) {
    // No control record: the encoder could never be stopped or report progress.
    earmark::processList().sendSignal(pid_t(encodePID), SIGTERM);
    m_host->alert(
        Tool::getMessage("The recording could not start: too many encoders are running."));
    return;
  }
  m_recorder->active().addItem(pathID, uint32_t(encodePID));
  m_recorder->activeChanged();
  std::shared_ptr<appItem> item = pathIDNode(uint32_t(pathID));
  if (!item) return;
  item->m_encodePID = encodePID;
  if (item->m_bStopPending || !(item->statusBits() & kItemRecording)) {
    item->m_bStopPending = false;
    m_buffers->flushPath(pathID);
    m_buffers->setStopEncode(pathID, true);
  }
}

std::string appRecordingCore::finishFileEntry(uint64_t pathID, uint64_t encodePID,
                                              std::string* fullPath) {
  // The encoder's last interval was posted before its close report.
  m_recorder->settleIntervals();
  handleEncodeInterval();
  const double last = m_buffers ? m_buffers->getIntervalEx(pathID) : 0;
  std::string fullFileName;
  const std::string fileName = m_bin.finish(pathID, encodePID, last, &fullFileName);
  // The reports stop at the last whole interval; the file itself tells its length.
  if (!fileName.empty()) m_durationProbe.probe(fullFileName);
  if (fullPath) *fullPath = fullFileName;
  return fileName;
}

void appRecordingCore::fileDurationDecoded(const std::string& fullFileName, double seconds) {
  // On the probe's worker: the bin is changed on the main thread, while the core lives.
  std::weak_ptr<char> alive = m_alive;
  m_host->postToMainThread([this, alive, fullFileName, seconds] {
    if (alive.expired()) return;
    if (m_bin.setDecodedDuration(fullFileName, seconds)) m_host->recordBinChanged();
  });
}

void appRecordingCore::closeEncoder(uint64_t pathID, uint64_t encodePID, uint64_t) {
  // An encoder that closes before it opened (it got no parameters, its file
  // could not be opened) ends the entry that waited for it.
  const bool known = m_bin.hasRecordingEntry(pathID, encodePID);
  std::shared_ptr<appItem> item = pathIDNode(uint32_t(pathID));
  // An encoder that closed before it opened (no parameters, no file) still frees its item.
  const bool itsEncoder = item && (item->m_encodePID == encodePID || item->m_encodePID == 0);
  std::string fileName, fullFileName;
  if (known) fileName = finishFileEntry(pathID, encodePID, &fullFileName);
  const bool wasActive = m_recorder->active().rmItem(pathID, uint32_t(encodePID));
  if (wasActive) {
    m_recorder->activeChanged();
    if (m_buffers) m_buffers->releaseRecordEx(pathID);
  }
  m_host->recordBinChanged();
  if (!item || !itsEncoder) return;
  dropPendingTrackFiles(pathID);
  // The path's reader is gone: its unread records in the region are reclaimed
  // (a published record otherwise waits for its reader however long).
  if (m_buffers) m_buffers->readerGone(pathID);
  if (!stopping() && JxAudioRecordItemApp_IsRecordItemAppRecording(uint32_t(pathID)))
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
    // Chunks of the recording's other streams may still be queued: only Record
    // starts an encoder again, never a late chunk of the recording that ended.
    item->m_bLaunchBlocked = true;
  }
  item->m_encodePID = 0;
  const uint64_t refusedFrames = item->m_refusedFrames.exchange(0);
  const uint32_t refusedRate = item->m_refusedRate.load();
  m_host->appListChanged();
  tellRecordingEnd(pathID, encodePID, fileName, fullFileName, known, refusedFrames, refusedRate);
}

void appRecordingCore::tellRecordingEnd(uint64_t pathID, uint64_t encodePID,
                                        const std::string& fileName,
                                        const std::string& fullFileName, bool known,
                                        uint64_t refusedFrames, uint32_t refusedRate) {
  // A failure reported before the close is told once, now that the entry ended.
  auto failure = m_encoderFailures.find(encodePID);
  if (failure != m_encoderFailures.end()) {
    const std::string text = failure->second;
    m_encoderFailures.erase(failure);
    m_host->recordingFailed(fullFileName, false, text);
    m_host->alert(text);
  }
  if (m_serverLostPaths.erase(pathID) && known) {
    const std::string text = Tool::getMessage(
        "The recording \"%@\" stopped because the connection to the audio server was lost. The "
        "file holds everything up to that moment.");
    m_host->recordingFailed(fullFileName, true, formatWithText(text, fileName));
    m_host->alert(formatWithText(text, fileName));
  }
  // Audio the path's queue refused is missing from the file: said at its end.
  if (known && refusedFrames > 0 && refusedRate > 0) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", double(refusedFrames) / refusedRate);
    const std::string text =
        Tool::getMessage("%@ s of the recording \"%@\" were lost: its encoder could not keep up.");
    m_host->alert(formatWithText(formatWithText(text, seconds), fileName));
  }
}

void appRecordingCore::encoderFailed(uint64_t pathID, uint64_t encodePID, uint64_t value) {
  m_encoderFailures[encodePID] = encoderFailureText(m_bin.fileNameOf(pathID, encodePID), value);
}

void appRecordingCore::handleEncodeInterval() {
  bool changed = false;
  while (std::optional<intervalSet::Group> group = m_recorder->intervals().rmFirstGroup())
    changed = m_bin.addIntervals(*group) || changed;
  if (changed) m_host->recordBinChanged();
}
