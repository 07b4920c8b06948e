// The quit order of application recording: recordings stopped and their
// encoders given time to finish, then the workers stopped, what is left of
// the encoders killed and the buffer manager released.
#include "JxAudioEngine.h"
#include "ProcessList.h"
#include "appRecordingCore.h"
#include "bufferManager.h"

#include <signal.h>

#include <chrono>
#include <thread>

void appRecordingCore::stopRecordings() {
  JxAudioRecordItemApp_SetRecordItemAppStopAllRecord();
  if (!m_recorder) return;
  m_recorder->drainCallbacks();
  for (const auto& item : m_items) {
    if (!item->m_pathID || item->encoderStatus() == kEncoderNone) continue;
    flushPath(item->m_pathID);
    item->m_bStopPending = true;
    item->m_bStopAsked = true;
  }
  for (const RecordArray& entry : m_recorder->active().getVector())
    if (m_buffers) m_buffers->setStopEncode(entry.pathID, true);
}

void appRecordingCore::waitForEncoders(int timeoutMillis) {
  if (!m_recorder) return;
  auto busy = [this] {
    if (m_recorder->active().encodeCount() > 0) return true;
    for (const auto& item : m_items)
      if (item->encoderStatus() != kEncoderNone) return true;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  while (busy() && std::chrono::steady_clock::now() < until) m_host->runMainThreadEvents(20);
}

void appRecordingCore::stopWorkers() {
  setStopping();
  if (m_recorder) m_recorder->stopThreads();
  cancelSendThread();
}

void appRecordingCore::cancelSendThread() {
  if (m_buffers) m_buffers->stopSendThread();
}

void appRecordingCore::killActiveEncoders() {
  if (!m_recorder) return;
  std::vector<uint32_t> encoders;
  m_recorder->active().getEncodeIDs(0, encoders);
  for (uint32_t pid : encoders) earmark::processList().sendSignal(pid_t(pid), SIGKILL);
}

void appRecordingCore::teardown() {
  setStopping();
  if (m_recorder) m_recorder->stopThreads();
  std::this_thread::sleep_for(std::chrono::microseconds(30));
  cancelSendThread();
  while (m_buffers && !m_buffers->isThreadFinished()) {
    cancelSendThread();
    std::this_thread::sleep_for(std::chrono::microseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::microseconds(30));
  killActiveEncoders();
  // Entries whose encoder did not finish in time are kept with what they have.
  m_bin.save();
  // The buffer manager works in the engine's shared region: it goes before the region does.
  m_buffers.reset();
}
