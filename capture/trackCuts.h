// Where a path's output is cut into files: a next-file record goes out
// between the samples captured before and after the moment of its cut
// (monotonic µs, the capture's time stamps). As records enter the path's
// queue, their stamps tell where each lies in the recording's audio, gaps
// left out (removed silence, pauses) and overlapping streams counted once;
// a cut's moment becomes that position, and the send thread puts the record
// out at the frame of it, however late the audio reaches it.
//
// Locking: m_lock guards everything; the main thread adds cuts, the send
// thread notes queued and sent records.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "sendData.h"

class trackCuts {
 public:
  // A next-file record to go out at `atMicros`.
  void addCut(uint64_t pathID, uint64_t atMicros, std::unique_ptr<sendData> record);
  // A record entered the path's queue: a parameter record starts the count
  // again; audio places the cuts whose moment it reaches.
  void queued(const sendData& record);
  // Frames of the audio record that go out before the path's next cut
  // (0: the cut comes first); nothing when no cut falls inside or before it.
  std::optional<uint32_t> framesBeforeCut(const sendData& audio);
  // The path's next cut that is placed, and its removal once it went out.
  const sendData* nextCut(uint64_t pathID);
  std::unique_ptr<sendData> takeCut(uint64_t pathID);
  // Audio of the path reached the region.
  void sent(const sendData& audio);
  // The recording ended: its cuts that did not go out are dropped.
  void forget(uint64_t pathID);

 private:
  struct Path {
    uint64_t queuedMicros = 0;  // audio queued so far, µs of the recording
    uint64_t lastEnd = 0;       // capture time the queued audio reaches
    uint64_t sentFrames = 0;    // frames of output in the region
    std::multimap<uint64_t, std::unique_ptr<sendData>> waiting;         // by moment
    std::deque<std::pair<uint64_t, std::unique_ptr<sendData>>> placed;  // µs of the recording
  };
  std::mutex m_lock;
  std::map<uint64_t, Path> m_paths;
};
