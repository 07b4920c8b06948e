#include "streamBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

myDataBuffer::myDataBuffer(const void* bytes, unsigned long size) {
  if (!bytes || !size) return;
  m_data = static_cast<unsigned char*>(std::malloc(size));
  if (!m_data) return;
  std::memcpy(m_data, bytes, size);
  // Set only after the copy, so a failed allocation leaves an empty buffer.
  m_size = size;
}

myDataBuffer::~myDataBuffer() { std::free(m_data); }

std::unique_ptr<myDataBuffer> myDataBuffer::adopt(unsigned char* block, unsigned long size) {
  std::unique_ptr<myDataBuffer> b(new (std::nothrow) myDataBuffer);
  if (!b) return nullptr;
  b->m_data = block;
  b->m_size = block ? size : 0;
  return b;
}

bool myDataBuffer::addData(const void* bytes, unsigned long size, bool append) {
  if (!bytes || !size) return false;
  // The joined block is complete before the old one is freed, so a failed allocation leaves the
  // data as it was.
  auto* block = static_cast<unsigned char*>(std::malloc(m_size + size));
  if (!block) return false;
  if (append) {
    if (m_size) std::memcpy(block, m_data, m_size);
    std::memcpy(block + m_size, bytes, size);
  } else {
    std::memcpy(block, bytes, size);
    if (m_size) std::memcpy(block + size, m_data, m_size);
  }
  std::free(m_data);
  m_data = block;
  m_size += size;
  return true;
}

bool myDataBuffer::removeData(unsigned long n, bool fromFront) {
  if (n == 0 || m_size == 0) return false;
  if (n >= m_size) {
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    return true;
  }
  // The ranges overlap, hence memmove. Removing from the back only lowers the size; the block is
  // not reallocated.
  if (fromFront) std::memmove(m_data, m_data + n, m_size - n);
  m_size -= n;
  return true;
}

bool streamBuffer::appendChunkData(const void* bytes, uint64_t size, uint64_t stamp) {
  if (!bytes || !size) return false;
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  if (!block) return false;
  std::memcpy(block, bytes, size);
  return appendChunkBlock(block, size, stamp);
}

bool streamBuffer::appendChunkBlock(unsigned char* block, uint64_t size, uint64_t stamp) {
  if (!block || !size) {
    std::free(block);
    return false;
  }
  std::unique_ptr<myDataBuffer> chunk = myDataBuffer::adopt(block, size);
  if (!chunk) {
    std::free(block);
    return false;
  }
  m_chunks.push_back(std::move(chunk));
  m_stamps.push_back(stamp);
  m_size += size;
  if (!m_started) {
    m_startStamp = stamp;
    m_started = true;
  }
  return true;
}

uint64_t streamBuffer::chunkDataSize(size_t i) const {
  return i < m_chunks.size() ? m_chunks[i]->dataSize() : 0;
}

unsigned char* streamBuffer::fetchData(uint64_t n, uint64_t* count) const {
  if (count) *count = 0;
  n = std::min(n, m_size);
  if (n == 0) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(n));
  if (!block) return nullptr;
  uint64_t at = 0;
  for (const std::unique_ptr<myDataBuffer>& c : m_chunks) {
    const uint64_t take = std::min<uint64_t>(c->dataSize(), n - at);
    std::memcpy(block + at, c->ptrData(), take);
    at += take;
    if (at == n) break;
  }
  if (count) *count = n;
  return block;
}

uint64_t streamBuffer::removeData(uint64_t n) {
  n = std::min(n, m_size);
  uint64_t left = n;
  while (left && !m_chunks.empty()) {
    myDataBuffer& front = *m_chunks.front();
    if (front.dataSize() <= left) {
      left -= front.dataSize();
      m_chunks.pop_front();
      m_stamps.pop_front();
    } else {
      front.removeData(left, true);
      left = 0;
    }
  }
  m_size -= n;
  return n;
}
