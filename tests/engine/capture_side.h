// The capture side of the shared region, as much as the encoder tests need:
// records published for encoder paths, control records claimed on "opened",
// the stop flag set on request. The recorder's own pipeline (queues, mixing)
// is tested with the capture module; here chunks go to the region as they are.
#pragma once

#include "encodeRecord.h"
#include "sendData.h"
#include "shareMemory.h"
#include "trackFile.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace earmark::test {

struct FormatCase {
  const char* format;
  const char* extension;
  const char* codec;
  int rate;
  int channels;
  float bitrate;
};

class CaptureSide {
 public:
  explicit CaptureSide(unsigned char* base);
  ~CaptureSide();

  // Queues the parameter record of an encoder path (first of its records).
  void addParameters(uint64_t path, const FormatCase& f, const std::string& file);
  // Queues a next-file record: the encoder moves on to `file` (empty before
  // the first chunk: the first file keeps its name and takes the tags).
  void addTrack(uint64_t path, const std::string& file, const trackTags& tags,
                float minSeconds = 0);
  // Queues a copy of a chunk for each of the paths.
  void addChunk(const std::vector<uint64_t>& paths, const AudioStreamBasicDescription* format,
                const AudioBufferList* list, uint64_t procID);
  void encoderOpened(uint64_t path) { records_.retainRecordEx(path); }
  // As the recorder does on the close message: the path's reader is gone.
  void encoderClosed(uint64_t path) {
    records_.releaseRecordEx(path);
    slots_.readerGone(path);
  }
  void stop(uint64_t path) { records_.setStopEncode(path, true); }
  // Forgets the queued records of a path whose encoder is gone and queues
  // none for it from now on.
  void dropPath(uint64_t path);
  // Waits until every queued record is in the region.
  bool drained(int timeoutMillis);
  size_t refused() const { return refused_; }

 private:
  void run();

  shareMemory slots_;
  encodeRecord records_;
  std::mutex mutex_;
  std::condition_variable wake_;
  sendDataDeque queue_;
  std::vector<uint64_t> dropped_;
  bool inFlight_ = false;  // the record run() is publishing, out of the queue
  std::atomic<bool> stop_{false};
  std::atomic<size_t> refused_{0};
  std::thread thread_;
};

}  // namespace earmark::test
