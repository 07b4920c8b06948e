// Records one input device into one audio file. The device's audio arrives on
// the audio thread, goes through a lock-free ring (no allocation, no lock)
// and is encoded and written by the recorder's own writer thread.
#pragma once

#include "AudioInput.h"
#include "AudioTypes.h"
#include "DeviceFileFormat.h"
#include "LevelTap.h"
#include "RecordingEnd.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace earmark {
class AudioDevices;
class AudioInput;
namespace encoder {
class AudioFileWriter;
}
}  // namespace earmark

class DCAudioFileRecorder {
 public:
  using FileType = devicefile::FileType;

  // Results besides 0 (the platform's codes have no counterpart here).
  enum Status : int {
    kNoDevice = -1,
    kDeviceFormat = -2,  // "failed to set input device ASBD"
    kOpenInput = -3,
    kCreateFile = -4,
    kStartFailed = -5,
    kWriteFailed = -6,   // the file could not be written; what was written is kept
    kAudioDropped = -7,  // the writer fell behind and audio was lost
  };

  // devices: the controller's device list, reused for the device, its data
  // sources and its rate; without one the recorder joins the shared server
  // connection for it.
  explicit DCAudioFileRecorder(earmark::AudioDevices* devices = nullptr);
  virtual ~DCAudioFileRecorder();
  DCAudioFileRecorder(const DCAudioFileRecorder&) = delete;
  DCAudioFileRecorder& operator=(const DCAudioFileRecorder&) = delete;

  // deviceID: the device index; dataSource 0xFFFFFFFF leaves the device's data
  // source as it is; volume 0..1 is set on the device, a negative volume leaves
  // the device's volume as it is (the device tab's slider sets it directly);
  // fileName carries its extension; fileFormat is the file's format (construcASBD).
  // A failure leaves its reason in startError().
  int ConfigureRecorder(uint32_t deviceID, uint32_t dataSource, float volume,
                        const std::string& parentFolder, const std::string& fileName,
                        const AudioStreamBasicDescription* fileFormat);
  int Start();
  // Stops the input and completes the file. 0, or kWriteFailed / kAudioDropped
  // with the reason in lastError(); the file keeps what was written.
  int Stop();
  // True once a write failed: the recording has ended by itself (the input
  // is still open until Stop).
  bool writeFailed() const { return m_failed.load(std::memory_order_acquire); }
  // The reason of the last failure (set before writeFailed() turns true).
  std::string lastError() const;
  // errno of a failed write, 0 if none.
  int lastErrno() const { return m_failureErrno.load(); }
  void setPause(bool pause) { paused.store(pause, std::memory_order_relaxed); }
  bool isPaused() const { return paused.load(std::memory_order_relaxed); }

  static FileType getFileTypeIDfromFileExtName(const std::string& fileName);

  // Why ConfigureRecorder or Start failed, for the user.
  const std::string& startError() const { return m_startError; }
  // Told once when the recording ends by itself (its device went, the server
  // went, the file could not be written). Set its handler before Start.
  RecordingEndNotice& endNotice() { return m_endNotice; }
  // The input level, fed on the audio thread before the pause check.
  LevelTap& levelTap() { return m_level; }
  // The name (description) of the device recorded.
  const std::string& recordedDeviceName() const { return deviceName; }

  const AudioStreamBasicDescription& clientFormatInUse() const { return clientFormat; }
  uint32_t recordedDeviceID() const { return deviceID; }
  // Frames taken from the device into the file so far (paused ones not counted).
  uint64_t capturedFrames() const { return m_captured.load(); }
  // Frames dropped because the writer fell behind (the ring was full).
  uint64_t droppedFrames() const { return m_dropped.load(); }

 private:
  int SetDeviceParam(uint32_t deviceID, uint32_t dataSource, float volume);
  int ConfigureAU();
  int ConfigureOutputFile(const std::string& parentFolder, const std::string& fileName,
                          const AudioStreamBasicDescription* fileFormat);
  static void AudioInputProc(void* context, const float* frames, size_t frameCount);
  // The input ended by itself (on the server's thread).
  static void onInputEnd(void* context, earmark::AudioInput::End why);
  void writerLoop();
  // Encodes what the ring holds; false when the writer refused it (the audio
  // stays in the ring: the tail moves only past what was written).
  bool drain();
  void failWith(const std::string& reason, int errnoValue);
  // Stops the writer thread and completes the file; 0 or kWriteFailed.
  int finishFile();

  earmark::AudioDevices* m_devices;
  std::unique_ptr<earmark::AudioDevices> m_ownDevices;  // when none was given
  std::unique_ptr<earmark::AudioInput> audioUnit;
  std::unique_ptr<earmark::encoder::AudioFileWriter> outputFile;
  uint32_t deviceID = 0;
  std::string deviceUID;
  std::string deviceName;
  uint32_t deviceChannels = 0;
  uint32_t deviceRate = 0;
  uint32_t channelCount = 0;
  uint32_t streamChannels =
      1;  // of the device stream: the client's, or the device's for one-channel files
  AudioStreamBasicDescription clientFormat{};
  std::atomic<bool> paused{false};
  const devicefile::FileKind* fileKind = &devicefile::fileKindFor("");

  // Single producer (audio thread), single consumer (writer thread).
  std::vector<float> m_ring;
  std::atomic<size_t> m_head{0}, m_tail{0};
  std::atomic<uint64_t> m_dropped{0};
  std::atomic<uint64_t> m_captured{0};
  std::vector<float> m_block;  // the writer's copy
  size_t m_wakeSamples = 1;    // ring fill that wakes the writer
  std::thread m_writer;
  std::mutex m_writerLock;  // the writer's wait; m_stopWriter is set under it
  std::condition_variable m_writerWake;
  std::atomic<bool> m_stopWriter{false};
  bool m_started = false;
  std::string m_startError;
  RecordingEndNotice m_endNotice;
  LevelTap m_level;
  std::atomic<bool> m_failed{false};
  std::atomic<int> m_failureErrno{0};
  mutable std::mutex m_failureLock;  // m_failure: the writer thread sets it, Stop's caller reads it
  std::string m_failure;
};
