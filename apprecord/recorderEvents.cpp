// What the engine's recorder status messages do to the items, and the stop
// handling that tells a recording's encoder to finish.
#include "JxAudioEngine.h"
#include "appRecordingCore.h"
#include "appStatusRules.h"
#include "bufferManager.h"

void appRecordingCore::handleRecorderStatus(const callBackData& event) {
  if (stopping() || !m_recorder || event.mIsMainRecord == 0) return;
  if (deferBehindStop(event.mPathID,
                      [this, kept = event.statusCopy()] { handleRecorderStatus(*kept); }))
    return;
  std::shared_ptr<appItem> item = pathIDNode(event.mPathID);
  if (!item) return;
  const uint32_t message = static_cast<uint32_t>(event.mMsgID);
  if (message == JX_RECORDER_MSG_STREAM_TITLE) {
    streamTitleChanged(event.mPathID);  // no status of the item changes
    return;
  }
  if (message == JX_RECORDER_MSG_SERVER_LOST) m_serverLostPaths.insert(event.mPathID);
  const recorderMessageEffect effect = recorderMessage(message, item->statusBits(), false);
  const uint32_t path = event.mPathID;
  switch (effect.action) {
    case recorderAction::zeroFillOff:
      JxAudioRecordItemApp_SetRecordProcessBackZero(path, false);
      break;
    case recorderAction::startRecording:
      if (m_buffers) m_buffers->addItem(path);
      item->m_activity.started(recordingActivity::now());
      JxAudioRecordItemApp_SetRecordProcessMute(path, item->m_bMuteRecord);
      // The item's remove-silence setting holds for the whole recording.
      JxAudioRecordItemApp_SetRecordProcessBackZero(path, !item->m_bDeleteBackVoice);
      break;
    case recorderAction::streamEnded:
      // The send thread uses the stream's resampler and container: it drops them itself.
      if (event.mIoProcID != 0 && m_buffers) m_buffers->streamEnded(path, event.mIoProcID);
      break;
    case recorderAction::none:
      break;
  }
  // Bits change only here and in the row actions, both on the main thread;
  // the lock is for the readers on other threads.
  item->setStatusBits(effect.bits);
  // Chunks the engine delivered inside its stop call belong to this
  // recording: the stop handling comes once the audio-chunk thread has
  // handed them on. The main thread waits a few milliseconds for that at
  // most; beyond, the stop goes on in a later main-thread call and the
  // path's events that come meanwhile wait behind it.
  if (effect.stop && !m_recorder->drainCallbacks(kStopDrainWaitMillis)) {
    const uint64_t ioProcID = event.mIoProcID;
    const bool refresh = effect.refresh;
    m_pathsStopping[path];
    appRecordingHost* host = m_host;
    m_recorder->afterCallbacks([this, host, path, ioProcID, message, refresh] {
      host->postToMainThread([this, path, ioProcID, message, refresh] {
        finishStop(path, ioProcID, int(message), refresh);
      });
    });
    return;
  }
  if (effect.stop) handStopRecord(path, event.mIoProcID);
  if (effect.refresh) updateRecordStatus(path, event.mIoProcID, int(message));
}

bool appRecordingCore::deferBehindStop(uint32_t pathID, std::function<void()> call) {
  auto waiting = m_pathsStopping.find(pathID);
  if (waiting == m_pathsStopping.end()) return false;
  waiting->second.push_back(std::move(call));
  return true;
}

void appRecordingCore::finishStop(uint32_t pathID, uint64_t ioProcID, int messageID, bool refresh) {
  auto waiting = m_pathsStopping.find(pathID);
  if (waiting == m_pathsStopping.end()) return;
  std::deque<std::function<void()>> deferred = std::move(waiting->second);
  m_pathsStopping.erase(waiting);
  handStopRecord(pathID, ioProcID);
  if (refresh) updateRecordStatus(pathID, ioProcID, messageID);
  // The events that came meanwhile, in their order; one that stops the path
  // again sends the rest behind that stop.
  while (!deferred.empty()) {
    std::function<void()> call = std::move(deferred.front());
    deferred.pop_front();
    call();
    auto again = m_pathsStopping.find(pathID);
    if (again != m_pathsStopping.end()) {
      for (auto& rest : deferred) again->second.push_back(std::move(rest));
      return;
    }
  }
}

int appRecordingCore::updateRecordStatus(uint64_t pathID, uint64_t ioProcID, int messageID) {
  if (pathID == 0) return -1;
  std::shared_ptr<appItem> item = pathIDNode(uint32_t(pathID));
  if (!item) return -2;
  if (ioProcID == 0) {
    const itemStatusValue value = itemStatusFor(item->statusBits(), uint32_t(messageID));
    item->handleItemStatusEx(value.status, value.text);
  }
  m_host->appListChanged();
  return 0;
}

void appRecordingCore::handStopRecord(uint64_t pathID, uint64_t ioProcID) {
  std::shared_ptr<appItem> item = pathIDNode(uint32_t(pathID));
  if (!item) return;
  if (ioProcID != 0) {
    if (m_buffers) m_buffers->removeDequeData(pathID, ioProcID);
    return;
  }
  item->m_bStopAsked = true;
  // What the path still holds reaches the encoder before it is told to finish.
  flushPath(pathID);
  std::vector<uint32_t> encoders;
  if (m_recorder) m_recorder->active().getEncodeIDs(pathID, encoders);
  if (encoders.empty()) {
    // An encoder that did not report "opened" yet is stopped when it does.
    if (item->encoderStatus() != kEncoderNone) item->m_bStopPending = true;
  }
  // The stop flag is the path's: one for its encoder, whichever it is.
  if (!encoders.empty() && m_buffers) m_buffers->setStopEncode(pathID, true);
  if (item->m_encodePID == 0 && item->encoderStatus() == kEncoderNone) {
    item->m_bEnablePP = true;
    item->setStatusBits(item->statusBits() & ~kItemPaused);
  } else {
    // Record waits for the finishing encoder's close (also when the engine stopped by itself).
    item->m_bEnablePP = false;
  }
  m_host->appListChanged();
}
