/*
 * Queues records for encoder paths and publishes them into a shared memory region from a thread of
 * its own, in the order they were queued. The add functions and dropPath() change the queue under
 * one mutex. The thread takes the front record, offers it to the region with the mutex released,
 * and puts it back at the front if it is refused.
 */
#include "capture_side.h"

#include "AudioTypes.h"

#include <algorithm>
#include <chrono>

namespace earmark::test {

CaptureSide::CaptureSide(unsigned char* base) : slots_(base, false), records_(base, false) {
  thread_ = std::thread([this] { run(); });
}

CaptureSide::~CaptureSide() {
  {
    // Set under the mutex so that the change cannot fall between the thread's check of its
    // condition and its sleep, which would lose the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void CaptureSide::addParameters(uint64_t path, const FormatCase& f, const std::string& file) {
  encodeParam* p =
      encodeParam::make(f.format, f.codec, file.c_str(), f.rate, f.channels, f.bitrate);
  auto record = std::make_unique<sendData>(path, 0, 0, kMsgEncodeParam, 1, p, 0);
  record->setFlag(true);
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(record));
  wake_.notify_all();
}

void CaptureSide::addTrack(uint64_t path, const std::string& file, const trackTags& tags,
                           float minSeconds) {
  auto record = std::make_unique<sendData>(path, 0, 0, kMsgTrackFile, 1,
                                           trackFile::make(file, tags, minSeconds), 0);
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(record));
  wake_.notify_all();
}

void CaptureSide::addChunk(const std::vector<uint64_t>& paths,
                           const AudioStreamBasicDescription* format, const AudioBufferList* list,
                           uint64_t procID) {
  // One lock covers the check and the queueing, so dropPath() cannot come in between and leave a
  // record behind.
  std::lock_guard<std::mutex> lock(mutex_);
  for (uint64_t path : paths)
    if (std::find(dropped_.begin(), dropped_.end(), path) == dropped_.end())
      queue_.push_back(std::make_unique<sendData>(path, 1, procID, kMsgAudioData, 1,
                                                  new audioData(format, list), 0));
  wake_.notify_all();
}

void CaptureSide::dropPath(uint64_t path) {
  std::lock_guard<std::mutex> lock(mutex_);
  dropped_.push_back(path);
  for (auto it = queue_.begin(); it != queue_.end();) {
    if ((*it)->pathID() == path)
      it = queue_.erase(it);
    else
      ++it;
  }
}

bool CaptureSide::drained(int timeoutMillis) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The record being offered is out of the queue, so an empty queue alone would report too
      // early.
      if (queue_.empty() && !inFlight_) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void CaptureSide::run() {
  while (!stop_) {
    std::unique_ptr<sendData> record;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // The wait ended with nothing queued, so stop_ is set and the loop ends.
      if (queue_.empty()) continue;
      record = std::move(queue_.front());
      queue_.pop_front();
      inFlight_ = true;
    }
    // Publish in order; a full region or a pending record of the path waits for a take.
    uint32_t seen = slots_.takeSequence();
    const bool added = slots_.addData(record.get());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inFlight_ = false;
      // dropPath() cannot erase a record that is out of the queue, so a refused record of a
      // dropped path is let go here.
      if (added || std::find(dropped_.begin(), dropped_.end(), record->pathID()) != dropped_.end())
        continue;
      // Back to the front, so later records do not overtake it.
      queue_.push_front(std::move(record));
    }
    ++refused_;
    slots_.waitForTake(seen, 50000);
  }
}

}  // namespace earmark::test
