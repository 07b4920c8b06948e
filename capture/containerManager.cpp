#include "containerManager.h"

#include <new>

streamContainer* containerManager::containerFor(uint32_t pathID, bool create) {
  auto it = m_setContainer.find(pathID);
  if (it != m_setContainer.end()) return it->second.get();
  if (!create) return nullptr;
  std::unique_ptr<streamContainer> c(new (std::nothrow) streamContainer(pathID));
  if (!c) return nullptr;
  streamContainer* made = c.get();
  m_setContainer.emplace(pathID, std::move(c));
  m_setPathID.insert(pathID);
  return made;
}

bool containerManager::addDataDeque(sendDataDeque& queue) {
  if (queue.empty()) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  // The front record alone picks the container for the whole queue, so a queue must hold records
  // of a single path.
  streamContainer* c = containerFor(static_cast<uint32_t>(queue.front()->pathID()), true);
  return c && c->addDataDeque(queue);
}

bool containerManager::addData(const sendData* record) {
  if (!record) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  streamContainer* c = containerFor(static_cast<uint32_t>(record->pathID()), true);
  return c && c->addData(record);
}

void containerManager::returnData(std::unique_ptr<sendData> record) {
  if (!record) return;
  std::lock_guard<std::mutex> guard(m_lock);
  // Without a container (no memory) the record goes with this call.
  if (streamContainer* c = containerFor(static_cast<uint32_t>(record->pathID()), true))
    c->returnOutput(std::move(record));
}

bool containerManager::getOutputDeque(sendDataDeque& out) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& c : m_setContainer)
    if (std::unique_ptr<sendData> d = c.second->outputSendData()) out.push_back(std::move(d));
  return !out.empty();
}

std::unique_ptr<sendData> containerManager::outputSendData(uint32_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  streamContainer* c = containerFor(pathID, false);
  return c ? c->outputSendData() : nullptr;
}

bool containerManager::addStreamContainer(uint32_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  return containerFor(pathID, true) != nullptr;
}

bool containerManager::rmStreamContainer(uint32_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_setContainer.find(pathID);
  if (it == m_setContainer.end()) return false;
  m_setContainer.erase(it);
  m_setPathID.erase(pathID);
  return true;
}

bool containerManager::rmStreamContainerData(uint32_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_setContainer.find(pathID);
  if (it == m_setContainer.end()) return false;
  std::unique_ptr<streamContainer> fresh(new (std::nothrow) streamContainer(pathID));
  if (!fresh) return false;
  it->second = std::move(fresh);
  return true;
}

void containerManager::addDeadProcID(uint32_t pathID, uint64_t procID) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (streamContainer* c = containerFor(pathID, false)) c->addDeadProcID(procID);
}

void containerManager::flush(uint32_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (streamContainer* c = containerFor(pathID, false)) c->flush();
}

uint64_t containerManager::heldBytes(uint32_t pathID) {
  std::lock_guard<std::mutex> guard(m_lock);
  streamContainer* c = containerFor(pathID, false);
  return c ? c->heldBytes() : 0;
}
