// The encoder of a recording: started on the main thread when the recording's
// first chunk claimed it, with the parameter record at the head of its path.
#include "JxAudioEngine.h"
#include "MessageText.h"
#include "Tool.h"
#include "appRecordingCore.h"
#include "bufferManager.h"
#include "encoderParams.h"
#include "outputFile.h"
#include "sendData.h"

#include <chrono>
#include <filesystem>
#include <thread>

std::string appRecordingCore::extName(const std::string& format) const {
  return ::extName(m_formats, format);
}

std::unique_ptr<encodeParam> appRecordingCore::createEncodeParam(const appItem& item,
                                                                 const fileItem& entry) const {
  return ::createEncodeParam(m_formats, item.m_itemFormat, item.m_strGuid, entry.mFullFileName);
}

void appRecordingCore::addItemASBD(uint64_t pathID, const AudioStreamBasicDescription& asbd) {
  if (m_buffers) m_buffers->addItemAudioParam(pathID, targetFormat(asbd));
}

void appRecordingCore::lauchEncode(const std::shared_ptr<appItem>& item) {
  // The launch claimed by the audio-chunk thread runs once.
  {
    std::lock_guard<std::mutex> guard(item->m_lock);
    if (item->m_encoderStatus != kEncoderClaimed) return;
  }
  // Releases the claim; blocked, the chunk thread claims no launch until Record.
  auto release = [&](bool block) {
    std::lock_guard<std::mutex> guard(item->m_lock);
    item->m_encoderStatus = kEncoderNone;
    if (block) item->m_bLaunchBlocked = true;
  };
  // A recording that stopped meanwhile gets no encoder; its Record button comes back.
  if (stopping() || !(item->statusBits() & kItemRecording) || !m_buffers) {
    release(false);
    if (item->m_encodePID == 0) {
      item->m_bEnablePP = true;
      item->m_bStopPending = false;
      m_host->appListChanged();
    }
    return;
  }
  const uint32_t path = uint32_t(item->m_pathID);
  const std::string extension = extName(item->m_itemFormat);
  std::unique_ptr<fileItem> entry = createFileItem(*item, extension, m_outputFolder);
  if (extension.empty() || !createEncodeParam(*item, *entry)) {
    // Without parameters no encoder starts, and none is tried again until Record.
    release(true);
    JxAudioRecordItemApp_StopRecordApp(path);
    m_host->alert(formatWithText(Tool::getMessage("The format \"%@\" has no usable profile. Choose "
                                                  "another one with \"Advanced options\"."),
                                 item->m_itemFormat));
    return;
  }
  nameFirstTrackFile(*item, *entry);
  const std::string file = reserveOutputFile(*item, *entry);
  if (file.empty()) {
    release(true);
    JxAudioRecordItemApp_StopRecordApp(path);
    m_host->alert(formatWithText(Tool::getMessage("The file \"%@\" cannot be created."),
                                 entry->mFullFileName));
    return;
  }
  std::unique_ptr<encodeParam> params = createEncodeParam(*item, *entry);
  if (!params || JxAudioEncodItemApp_LoadEncoderAppEx(path, path) != 0) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    release(false);
    return;
  }
  auto record = std::make_unique<sendData>(path, item->m_recordPID, item->m_procID, kMsgEncodeParam,
                                           1, params.release(), 0);
  record->setFlag(true);
  m_buffers->addItem(path);
  queueFirstTrackTags(*item);
  // The path's queue owns the record once it took it; one it never took goes with this scope.
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kParameterQueueWaitMillis);
  bool queued = false;
  while (!stopping() && std::chrono::steady_clock::now() < until) {
    if ((queued = m_buffers->addFirstData(record))) break;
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
  m_bin.add(std::move(entry));
  m_host->recordBinChanged();
}
