// The stream containers of all paths, one per path (low 32 bits of the path ID).
//
// Locking: every operation holds m_lock; it guards all containers.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "sendData.h"
#include "streamContainer.h"

class containerManager {
 public:
  containerManager() = default;
  ~containerManager() = default;
  containerManager(const containerManager&) = delete;
  containerManager& operator=(const containerManager&) = delete;

  // The queue (or record) goes to the container of its front record's path,
  // created on first use.
  bool addDataDeque(sendDataDeque& queue);
  bool addData(const sendData* record);
  // Gives a record that could not be delivered back to the front of its container's output.
  void returnData(std::unique_ptr<sendData> record);
  // At most one record per container, appended to `out`; true when `out` is not empty.
  bool getOutputDeque(sendDataDeque& out);
  std::unique_ptr<sendData> outputSendData(uint32_t pathID);
  bool addStreamContainer(uint32_t pathID);
  bool rmStreamContainer(uint32_t pathID);
  // Replaces the path's container by an empty one (reset of a path).
  bool rmStreamContainerData(uint32_t pathID);
  void addDeadProcID(uint32_t pathID, uint64_t procID);
  // The path's container mixes or passes all it holds into its output.
  void flush(uint32_t pathID);
  uint64_t heldBytes(uint32_t pathID);

 private:
  streamContainer* containerFor(uint32_t pathID, bool create);

  std::map<uint32_t, std::unique_ptr<streamContainer>> m_setContainer;
  std::set<uint32_t> m_setPathID;
  std::mutex m_lock;
};
