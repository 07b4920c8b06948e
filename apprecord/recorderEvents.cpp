// What the engine's recorder status messages do to the items, and the stop
// handling that tells a recording's encoder to finish.
#include "JxAudioEngine.h"
#include "appRecordingCore.h"
#include "appStatusRules.h"
#include "bufferManager.h"

void appRecordingCore::handleRecorderStatus(const callBackData& event) {
  if (stopping() || !m_recorder || event.mIsMainRecord == 0) return;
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
      if (m_buffers) m_buffers->addItem(path);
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
  if (effect.stop) {
    // Chunks the engine delivered inside its stop call belong to this recording.
    m_recorder->drainCallbacks();
    handStopRecord(path, event.mIoProcID);
  }
  if (effect.refresh) updateRecordStatus(path, event.mIoProcID, int(message));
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
