// Where a path's output is cut into files: a next-file record goes out
// between the samples heard before and after the moment of its cut. The
// moment (monotonic µs, the capture's time stamps) becomes a frame of the
// path's output from the time stamp of the recording's first chunk, so the cut
// follows the audio however late the records reach the send thread.
//
// Locking: m_lock guards everything; the main thread adds cuts, the audio-chunk
// and send threads note queued and sent records.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "sendData.h"

class trackCuts {
 public:
  // A next-file record to go out at `atMicros`.
  void addCut(uint64_t pathID, uint64_t atMicros, std::unique_ptr<sendData> record);
  // A record entered the path's queue: a parameter record starts the count
  // again, the first audio after it sets the recording's start.
  void queued(const sendData& record);
  // Frames of the audio record that go out before the path's next cut
  // (0: the cut comes first); nothing when no cut falls inside or before it.
  std::optional<uint32_t> framesBeforeCut(const sendData& audio);
  // The path's next cut record went out (or could not be made).
  std::unique_ptr<sendData> takeCut(uint64_t pathID);
  const sendData* nextCut(uint64_t pathID);
  // Audio of the path reached the region.
  void sent(const sendData& audio);
  // The recording ended: its cuts that did not go out are dropped.
  void forget(uint64_t pathID);

 private:
  struct Path {
    std::optional<uint64_t> startMicros;
    uint64_t framesSent = 0;
    std::multimap<uint64_t, std::unique_ptr<sendData>> cuts;  // by moment
  };
  std::mutex m_lock;
  std::map<uint64_t, Path> m_paths;
};
