// One application path's streams: collects converted chunks per stream, lines
// the streams up by capture time stamp and mixes them into one sequence of
// records. Flagged records (encoder parameters, mixed output offered again)
// pass through the output queue unchanged and ahead of new mixes.
// Not locked: containerManager serialises every call.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "sendData.h"
#include "streamBuffer.h"

class streamContainer {
 public:
  static constexpr uint32_t kMixThreshold = 10;    // chunks a stream holds before mixing
  static constexpr uint64_t kMaxMixBytes = 19200;  // bytes per record when streams are mixed

  explicit streamContainer(uint32_t pathID) : m_pathID(pathID) {}
  ~streamContainer() = default;
  streamContainer(const streamContainer&) = delete;
  streamContainer& operator=(const streamContainer&) = delete;

  // Takes a copy of the record; false when it cannot (audio without a buffer, no memory).
  bool addData(const sendData* record);
  // Offers records from the front, dropping each accepted one; audio without a
  // buffer is dropped too. Stops at the first refusal; true when it ended empty.
  bool addDataDeque(sendDataDeque& queue);
  // Puts a record that could not be delivered back at the front of the output.
  void returnOutput(std::unique_ptr<sendData> record);
  // The front of the output queue, else a new mix; null when there is none.
  std::unique_ptr<sendData> outputSendData();
  void addDeadProcID(uint64_t procID);
  // Mixes or passes everything held, below the threshold too, into the output queue.
  void flush();

  uint32_t pathID() const { return m_pathID; }
  // Sample bytes in the streams plus the counted size of the output queue.
  uint64_t heldBytes() const;
  bool isEmpty() const { return heldBytes() == 0; }
  size_t streamCount() const { return m_streams.size(); }
  bool isMixing(uint64_t procID) const { return m_mixing.count(procID) != 0; }

 private:
  std::unique_ptr<sendData> mix(bool ignoreThreshold);
  std::unique_ptr<sendData> mixPart();
  std::unique_ptr<sendData> mixAll();
  std::unique_ptr<sendData> packStream(streamBuffer& stream);
  std::unique_ptr<sendData> mixOnce();
  void removeDeadStreams();
  // Takes the record's bytes instead of copying them when `steal` (the record is dropped after).
  bool addRecord(sendData& record, bool steal);
  // An output record built on the template, owning `block` (C allocator); null frees it.
  std::unique_ptr<sendData> outputFromBlock(unsigned char* block, uint64_t count) const;
  void pushOutput(std::unique_ptr<sendData> record, bool front);

  uint32_t m_pathID;
  uint32_t m_mixThreshold = kMixThreshold;
  std::set<uint64_t> m_mixing;
  std::set<uint64_t> m_waiting;
  std::set<uint64_t> m_dead;
  std::map<uint64_t, std::unique_ptr<streamBuffer>> m_streams;
  std::unique_ptr<sendData> m_template;
  sendDataDeque m_output;
  uint64_t m_outputBytes = 0;  // counted size of m_output
};

// Sum of the blocks as 32-bit floats, each partial sum clipped to [-1, 1] as it
// is formed; a new block (C allocator) of `size` bytes, null for none, size 0 or no memory.
unsigned char* mixFloat32(const std::vector<unsigned char*>& blocks, uint64_t size);
// Frees the blocks and empties the list.
void clearFetchData(std::vector<unsigned char*>& blocks);
