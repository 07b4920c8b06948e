// Application recording's engine side: the three callbacks' work, the
// audio-chunk thread (callback queue -> buffer manager, claiming the encoder
// launch of a recording's first chunk) and the encode-interval thread
// (encoder progress -> interval groups). Everything the main thread must do
// goes through the hand-off function it is given, as a call of its host.
//
// Threads: the callbacks run on engine threads and only take the item lock
// and the queue lock briefly. The hand-off must queue (never run in place:
// the engine calls back inside its own start and stop calls), keep order and
// never block. No lock of this object is held while the host runs.
#pragma once

#include "activeRecord.h"
#include "appItemTable.h"
#include "callBackData.h"
#include "intervalSet.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct AudioStreamBasicDescription;
struct AudioBufferList;
class bufferManager;

// What the main thread does with the engine's events; every call arrives
// through the hand-off, never on an engine or worker thread.
class appRecorderHost {
 public:
  virtual ~appRecorderHost() = default;
  virtual void handleRecorderStatus(const callBackData& event) = 0;
  virtual void handleEncodeStatus(const callBackData& event) = 0;
  virtual void lauchEncode(const std::shared_ptr<appItem>& item) = 0;
  virtual void handleEncodeInterval() = 0;
};

class appRecorder {
 public:
  using MainThreadPost = std::function<void(std::function<void()>)>;
  // How often the encoders' written seconds are read for the rows: a part of the
  // capture-to-encoder delay they show.
  static constexpr int kIntervalMillis = 200;

  appRecorder(bufferManager* buffers, appRecorderHost* host, MainThreadPost post);
  ~appRecorder();  // stops the threads
  appRecorder(const appRecorder&) = delete;
  appRecorder& operator=(const appRecorder&) = delete;

  // handleRecordrAudioData and encodeUIt.
  void startThreads();
  void stopThreads();

  // Engine threads.
  int audioCallback(uint32_t pathID, int32_t recordID, uint64_t ioProcID, uint32_t isMainRecord,
                    uint64_t timeStamp, const AudioStreamBasicDescription* format,
                    const AudioBufferList* buffers);
  void recorderStatusCallback(uint32_t pathID, int32_t recordID, uint64_t ioProcID,
                              uint32_t isMainRecord, uint32_t messageID);
  void encoderStatusCallback(uint32_t pathID, uint32_t encoderPID, uint64_t value,
                             uint32_t messageID);

  // Waits until the audio-chunk thread handled every chunk queued before the call.
  bool drainCallbacks(int timeoutMillis = 2000) { return m_queue.drained(timeoutMillis); }
  // Calls `then` once the audio-chunk thread handled every chunk queued before
  // the call, without waiting for it: on that thread, or here when nothing is
  // left. `then` must not block; once the threads stopped it is dropped.
  void afterCallbacks(std::function<void()> then) { m_queue.whenDrained(std::move(then)); }

  // Set once at quit: the callbacks refuse from then on and the threads end.
  void setStopping() { m_stopping.store(true, std::memory_order_release); }
  bool stopping() const { return m_stopping.load(std::memory_order_acquire); }

  appItemTable& items() { return m_items; }
  activeRecord& active() { return m_activeRecord; }
  intervalSet& intervals() { return m_intervalSet; }
  // Tells the encode-interval thread that the active list changed.
  void activeChanged();
  // Returns once the interval thread's current round (if any) has queued its group.
  void settleIntervals() { std::lock_guard<std::mutex> guard(m_roundLock); }

  // Chunks taken from the engine while recording that no path queue accepted
  // (its budget was full): lost audio, must stay 0.
  uint64_t refusedWhileRecording() const { return m_refusedRecording.load(); }

 private:
  void handleRecordrAudioData();
  void handleChunk(callBackData& event);
  void measure(appItem& item, const sendData& chunk);
  void encodeUIt();
  void post(std::function<void()> call) {
    if (m_post) m_post(std::move(call));
  }

  bufferManager* m_buffers;
  appRecorderHost* m_host;
  MainThreadPost m_post;
  appItemTable m_items;
  activeRecord m_activeRecord;
  intervalSet m_intervalSet;
  callBackQueue m_queue;
  std::atomic<bool> m_stopping{false};
  std::atomic<uint64_t> m_refusedRecording{0};

  std::thread m_chunkThread, m_intervalThread;
  std::mutex m_intervalLock;
  std::mutex m_roundLock;  // held while a round reads intervals and queues its group
  std::condition_variable m_intervalWake;
  bool m_intervalStop = false;
  uint64_t m_activeSequence = 0;
};
