/*
 * Moves engine events off the engine's threads. Audio goes through m_queue to the chunk thread,
 * which meters it, claims an encoder launch when needed and offers it to the buffer manager;
 * status events are posted straight to the host. A second thread polls the buffer manager for
 * encoder progress and posts once a group is stored. The stop flag is shared by all of them, and
 * stopThreads joins both threads before the members they use go away.
 */
#include "appRecorder.h"

#include "bufferManager.h"
#include "encoderParams.h"
#include "sendData.h"

#include <pthread.h>

#include <chrono>

appRecorder::appRecorder(bufferManager* buffers, appRecorderHost* host, MainThreadPost post)
    : m_buffers(buffers), m_host(host), m_post(std::move(post)) {}

appRecorder::~appRecorder() { stopThreads(); }

void appRecorder::startThreads() {
  // The joinable tests make a second call harmless. Starting again after stopThreads does not
  // revive the work: m_intervalStop and m_stopping stay set.
  if (!m_chunkThread.joinable())
    m_chunkThread = std::thread([this] {
      // Linux allows 15 characters and a terminator in a thread name; this one has 14, and a
      // longer name would be refused.
      pthread_setname_np(pthread_self(), "earmark-chunks");
      handleRecordrAudioData();
    });
  if (!m_intervalThread.joinable())
    m_intervalThread = std::thread([this] {
      pthread_setname_np(pthread_self(), "earmark-uit");
      encodeUIt();
    });
}

void appRecorder::stopThreads() {
  // The flag goes up before the queue is stopped, so callbacks refuse new audio and the chunk
  // thread drops what is left of its batch instead of delaying the join.
  setStopping();
  m_queue.stop();
  {
    // Set under the lock the waiter holds while testing it; otherwise the wake-up could fall
    // between its test and its sleep and be lost.
    std::lock_guard<std::mutex> guard(m_intervalLock);
    m_intervalStop = true;
  }
  m_intervalWake.notify_all();
  if (m_chunkThread.joinable()) m_chunkThread.join();
  if (m_intervalThread.joinable()) m_intervalThread.join();
  // Only after the joins, when the chunk thread can no longer be taking from the queue.
  m_queue.clear();
}

// ---- Engine threads --------------------------------------------------------------

int appRecorder::audioCallback(uint32_t pathID, int32_t recordID, uint64_t ioProcID,
                               uint32_t isMainRecord, uint64_t timeStamp,
                               const AudioStreamBasicDescription* format,
                               const AudioBufferList* buffers) {
  if (stopping()) return -1;
  std::shared_ptr<appItem> item = m_items.find(pathID);
  if (!item) return -1;
  const uint32_t bits = item->statusBits();
  // Recording must be set and Paused clear: 0x05 (loaded, recording) passes, 0x0D (paused as well)
  // is refused. A refusal returns -1 and queues nothing.
  if (!(bits & kItemRecording) || (bits & kItemPaused)) return -1;
  if (item->m_bPlayerPaused.load(std::memory_order_relaxed)) return -1;
  callBackData event;
  event.mPathID = pathID;
  event.mRecordID = recordID;
  event.mIoProcID = ioProcID;
  event.mIsMainRecord = isMainRecord;
  event.mSendData = std::make_unique<sendData>(
      pathID, static_cast<uint64_t>(static_cast<int64_t>(recordID)), ioProcID, kMsgAudioData, 1,
      new audioData(format, buffers), timeStamp);
  m_queue.push(std::move(event));
  return 0;
}

void appRecorder::recorderStatusCallback(uint32_t pathID, int32_t recordID, uint64_t ioProcID,
                                         uint32_t isMainRecord, uint32_t messageID) {
  if (stopping()) return;
  // Messages 1 and 2 count only from the main record; other messages pass from any record.
  if ((messageID == 1 || messageID == 2) && isMainRecord != 1) return;
  // std::function needs a copyable callable, and the event holds a unique_ptr, so it is shared
  // instead of captured by value. The closure captures the host and not this recorder, so the host
  // must outlive queued calls.
  auto event = std::make_shared<callBackData>();
  event->mPathID = pathID;
  event->mRecordID = recordID;
  event->mIoProcID = ioProcID;
  event->mIsMainRecord = isMainRecord;
  event->mMsgID = static_cast<int32_t>(messageID);
  appRecorderHost* host = m_host;
  post([host, event] { host->handleRecorderStatus(*event); });
}

void appRecorder::encoderStatusCallback(uint32_t pathID, uint32_t encoderPID, uint64_t value,
                                        uint32_t messageID) {
  if (stopping()) return;
  auto event = std::make_shared<callBackData>();
  event->mPathID = pathID;
  event->mEncodeID = encoderPID;
  // The value travels in mIoProcID whatever the message is, so a handler must interpret that field
  // by mMsgID.
  event->mIoProcID = value;
  event->mMsgID = static_cast<int32_t>(messageID);
  appRecorderHost* host = m_host;
  post([host, event] { host->handleEncodeStatus(*event); });
}

// ---- Audio-chunk thread ---------------------------------------------------------

void appRecorder::handleRecordrAudioData() {
  std::deque<callBackData> batch;
  while (m_queue.waitTake(batch)) {
    // Counted before clear() empties the batch. markDone comes after the handling, so a drain does
    // not finish while chunks are still being worked on; dropped chunks count as done too.
    const size_t count = batch.size();
    // Chunks taken once the quit began are dropped with the batch.
    for (callBackData& event : batch)
      if (!stopping()) handleChunk(event);
    batch.clear();
    m_queue.markDone(count);
  }
}

void appRecorder::handleChunk(callBackData& event) {
  // A chunk nobody takes is freed with its event.
  std::unique_ptr<sendData>& chunk = event.mSendData;
  std::shared_ptr<appItem> item = event.mRecordID != 0 ? m_items.find(event.mPathID) : nullptr;
  if (!chunk || !item || !m_buffers) return;
  // The first chunk of a recording claims the launch of its encoder; chunks of
  // a recording that stopped still go to its encoder's flush.
  bool claim = false, keep = false, recording = false;
  {
    // Status bits and encoder status are read, and the claim made, under one lock, so a stop
    // cannot slip in between. With no encoder, a recording item claims, while a stopped or blocked
    // one drops the chunk; once claimed, chunks are kept even after the stop.
    std::lock_guard<std::mutex> guard(item->m_lock);
    recording = (item->m_itemStatusEx & kItemRecording) != 0;
    if (item->m_encoderStatus != kEncoderNone) {
      keep = true;
    } else if ((item->m_itemStatusEx & kItemRecording) && !item->m_bLaunchBlocked) {
      // Claimed directly, because canEncode would lock m_lock again and std::mutex is not
      // recursive.
      item->m_encoderStatus = kEncoderClaimed;
      claim = keep = true;
    }
  }
  if (!keep) return;
  // The row's meter reads the audio on its way to the encoder.
  if (recording) measure(*item, *chunk);
  if (claim) {
    // A new encoder starts from a clean path: nothing of an earlier recording
    // leads its file. The reset drops the target format, so it comes first.
    item->m_refusedFrames.store(0, std::memory_order_relaxed);
    m_buffers->resetPath(event.mPathID);
    const audioData* audio = chunk->getAudioData();
    if (audio) m_buffers->addItemAudioParam(event.mPathID, targetFormat(audio->asbd()));
    appRecorderHost* host = m_host;
    // Posted after the item lock is released. The closure shares ownership of the item, so
    // removing it from the list meanwhile does not free it.
    post([host, item] { host->lauchEncode(item); });
  }
  // The path's queue takes the chunk when it accepts it; a refused one stays with the event.
  if (!m_buffers->addSendData(chunk)) {
    m_refusedRecording.fetch_add(1, std::memory_order_relaxed);
    if (const audioData* audio = chunk->getAudioData()) {
      const AudioStreamBasicDescription& format = audio->asbd();
      const audioDataList* list = audio->ADL();
      const audioBuffer* buffer =
          list && list->numberBuffers() > 0 ? list->getAudioBuffer(0) : nullptr;
      // Guards the division below. Frames are bytes over bytes per frame: 4096 bytes at 8 per
      // frame are 512 frames. One buffer is enough, since in planar audio each buffer spans the
      // same frames.
      if (buffer && format.mBytesPerFrame > 0) {
        item->m_refusedRate.store(static_cast<uint32_t>(format.mSampleRate),
                                  std::memory_order_relaxed);
        item->m_refusedFrames.fetch_add(buffer->dataCount() / format.mBytesPerFrame,
                                        std::memory_order_relaxed);
      }
    }
  }
}

void appRecorder::measure(appItem& item, const sendData& chunk) {
  const audioData* audio = chunk.getAudioData();
  const audioDataList* list = audio ? audio->ADL() : nullptr;
  const audioBuffer* buffer = list && list->numberBuffers() > 0 ? list->getAudioBuffer(0) : nullptr;
  if (!buffer) return;
  item.m_activity.feed(audio->asbd(), buffer->ptrData(), buffer->dataCount(),
                       recordingActivity::now());
}

// ---- Encode-interval thread -------------------------------------------------------

void appRecorder::activeChanged() {
  {
    // Counting under the lock keeps encodeUIt from missing a change between its look at the list
    // and its sleep. Change the list before calling this, or the thread may wake, find no encoder
    // and sleep again.
    std::lock_guard<std::mutex> guard(m_intervalLock);
    ++m_activeSequence;
  }
  m_intervalWake.notify_all();
}

void appRecorder::encodeUIt() {
  std::unique_lock<std::mutex> lock(m_intervalLock);
  while (!m_intervalStop) {
    // With no encoder there is nothing to read: sleep until one is listed.
    if (m_activeRecord.encodeCount() == 0) {
      // A sequence number needs no reset: any value other than the one seen ends the wait, even
      // after several changes.
      const uint64_t seen = m_activeSequence;
      m_intervalWake.wait(lock, [&] { return m_intervalStop || m_activeSequence != seen; });
      continue;
    }
    // The condition tests only the stop, so a change of the list does not cut the 200 ms short,
    // while a quit does.
    m_intervalWake.wait_for(lock, std::chrono::milliseconds(kIntervalMillis),
                            [&] { return m_intervalStop; });
    if (m_intervalStop) break;
    // Released for the round, so activeChanged and stopThreads are not held up by the reading. The
    // two locks are never held together here.
    lock.unlock();
    std::unique_lock<std::mutex> round(m_roundLock);
    intervalSet::Group group;
    for (const RecordArray& entry : m_activeRecord.getVector()) {
      const double seconds = m_buffers ? m_buffers->getIntervalEx(entry.pathID) : 0;
      // Leaves out paths with no progress to report, including the 0 used when there is no buffer
      // manager.
      if (seconds >= 1e-16) group.push_back({entry.pathID, entry.encodeID, seconds});
    }
    if (!group.empty()) {
      // Stored before the post, so the handler finds the group when it runs. m_roundLock is held
      // across both, which is what settleIntervals relies on.
      m_intervalSet.appendGroup(std::move(group));
      appRecorderHost* host = m_host;
      post([host] { host->handleEncodeInterval(); });
    }
    round.unlock();
    lock.lock();
  }
}
