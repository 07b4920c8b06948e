// Pending samples of one captured stream, chunk by chunk with their capture
// time stamps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

// One chunk of sample bytes (C allocator).
class myDataBuffer {
 public:
  myDataBuffer() = default;
  // Copies the bytes; empty when either is missing or the copy fails.
  myDataBuffer(const void* bytes, unsigned long size);
  // Takes ownership of a block from the C allocator.
  static std::unique_ptr<myDataBuffer> adopt(unsigned char* block, unsigned long size);
  ~myDataBuffer();
  myDataBuffer(const myDataBuffer&) = delete;
  myDataBuffer& operator=(const myDataBuffer&) = delete;

  bool addData(const void* bytes, unsigned long size, bool append);
  // Removes n bytes from the front or the back, all of them when n >= size.
  bool removeData(unsigned long n, bool fromFront);
  const unsigned char* ptrData() const { return m_data; }
  unsigned long dataSize() const { return m_size; }

 private:
  unsigned char* m_data = nullptr;
  unsigned long m_size = 0;
};

class streamBuffer {
 public:
  explicit streamBuffer(uint64_t procID) : m_procID(procID) {}
  ~streamBuffer() = default;
  streamBuffer(const streamBuffer&) = delete;
  streamBuffer& operator=(const streamBuffer&) = delete;

  bool appendChunkData(const void* bytes, uint64_t size, uint64_t stamp);
  // The same for a block from the C allocator, taking ownership (freed on failure too).
  bool appendChunkBlock(unsigned char* block, uint64_t size, uint64_t stamp);
  size_t chunkCount() const { return m_chunks.size(); }
  uint64_t chunkDataSize(size_t i) const;
  uint64_t currentStamp() const { return m_stamps.empty() ? 0 : m_stamps.front(); }
  // A new block (C allocator) with min(n, size) bytes from the front; null when empty or n is 0.
  unsigned char* fetchData(uint64_t n, uint64_t* count) const;
  uint64_t removeData(uint64_t n);

  uint64_t procID() const { return m_procID; }
  uint64_t dataSize() const { return m_size; }
  uint64_t startStamp() const { return m_startStamp; }

 private:
  uint64_t m_procID;
  uint64_t m_size = 0;
  std::deque<std::unique_ptr<myDataBuffer>> m_chunks;
  std::deque<uint64_t> m_stamps;
  uint64_t m_startStamp = 0;
  bool m_started = false;
};
