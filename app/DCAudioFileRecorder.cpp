/*
 * Records an input device into an audio file. ConfigureRecorder chooses the device, opens its
 * stream and the file and starts the writer thread; Start and Stop then run the stream. The audio
 * callback puts samples into a ring and the writer takes them out: the callback advances m_head,
 * drain advances m_tail, and so neither needs a lock for the samples. Stop halts the input first,
 * then joins the writer, and drains what is left before the file is completed. After a write
 * failure m_failed keeps both sides from going on.
 */
#include "DCAudioFileRecorder.h"

#include "AudioDevices.h"
#include "AudioInput.h"
#include "Tool.h"
#include "audio_file_writer.h"
#include "streamFormat.h"

#include <pthread.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// The least time the writer may fall behind before audio is dropped; ConfigureAU rounds the ring
// up from it.
constexpr size_t kRingSeconds = 4;
// The writer is woken once the ring holds this much (fewer, larger writes),
// and comes round by itself at the writer's flush interval (a paused
// recording's file is flushed too; a missed wake-up costs no more).
constexpr size_t kWakeDivisor = 10;  // 100 ms
constexpr auto kWriterTimeout = std::chrono::milliseconds(500);

}  // namespace

DCAudioFileRecorder::DCAudioFileRecorder(earmark::AudioDevices* devices) : m_devices(devices) {}

// Stop is needed even if Start was never called: the writer thread runs from ConfigureOutputFile
// on, and destroying a std::thread that was not joined ends the program.
DCAudioFileRecorder::~DCAudioFileRecorder() {
  // Disposing of the file completes it.
  Stop();
  audioUnit.reset();
}

DCAudioFileRecorder::FileType DCAudioFileRecorder::getFileTypeIDfromFileExtName(
    const std::string& fileName) {
  return devicefile::fileKindFor(fileName).type;
}

// The order matters. SetDeviceParam supplies the device's rate and channels, fileKind tells
// ConfigureAU whether one channel is wanted, and the ring and clientFormat must be ready before
// ConfigureOutputFile starts the writer. The first status that is not 0 ends the setup.
int DCAudioFileRecorder::ConfigureRecorder(uint32_t device, uint32_t dataSource, float volume,
                                           const std::string& parentFolder,
                                           const std::string& fileName,
                                           const AudioStreamBasicDescription* fileFormat) {
  if (int status = SetDeviceParam(device, dataSource, volume)) return status;
  fileKind = &devicefile::fileKindFor(fileName);
  if (int status = ConfigureAU()) return status;
  return ConfigureOutputFile(parentFolder, fileName, fileFormat);
}

int DCAudioFileRecorder::SetDeviceParam(uint32_t device, uint32_t dataSource, float volume) {
  earmark::AudioDevices* devices = m_devices;
  // Without a device list from its owner, the recorder connects one of its own and keeps it in
  // m_ownDevices.
  if (!devices) {
    m_ownDevices = earmark::AudioDevices::connect();
    devices = m_ownDevices.get();
  }
  if (!devices) {
    std::fprintf(stderr, "failed to get default input device\n");
    m_startError = "no audio server answers.";
    return kNoDevice;
  }
  switch (devices->reachNow()) {
    case earmark::AudioDevices::Server::Connecting:
      m_startError = "the audio server has not answered yet.";
      return kNoDevice;
    case earmark::AudioDevices::Server::NoServer:
    case earmark::AudioDevices::Server::Lost:
      m_startError = "the audio server is not reachable.";
      return kNoDevice;
    case earmark::AudioDevices::Server::Ready:
      break;
  }
  // One read of the list serves the device, its data sources and its rate.
  const std::vector<earmark::AudioDeviceInfo> all = devices->allDevices();
  // Points into `all`, so it is valid only within this method; what is needed later is copied into
  // members below.
  const earmark::AudioDeviceInfo* chosen = nullptr;
  for (const auto& d : all)
    if (d.deviceID == device) chosen = &d;
  // A device that has gone since it was chosen is replaced by the server's default input.
  if (!chosen) {
    const std::string fallback = devices->defaultInputUID();
    for (const auto& d : all)
      if (d.uid == fallback) chosen = &d;
  }
  if (!chosen) {
    std::fprintf(stderr, "failed to get default input device\n");
    m_startError = "no input device is available.";
    return kNoDevice;
  }
  deviceID = chosen->deviceID;
  deviceUID = chosen->uid;
  deviceName = chosen->name;
  deviceChannels = chosen->inputChannels;
  deviceRate = chosen->sampleRate;
  // 0xFFFFFFFF leaves the data source as it is, and a negative volume leaves the volume. A source
  // that cannot be set is only logged, and the recording goes on.
  if (dataSource != 0xFFFFFFFF) {
    bool set = false;
    for (const auto& s : chosen->dataSources)
      if (s.id == dataSource) set = devices->setDataSource(*chosen, s.title);
    if (!set) std::fprintf(stderr, "failed to set data source");
  }
  if (volume >= 0) devices->setInputVolume(*chosen, volume);
  return 0;
}

int DCAudioFileRecorder::ConfigureAU() {
  // The device's own rate comes with the stream; 48 kHz when the server does not say.
  const uint32_t rate = deviceRate ? deviceRate : 48000;
  uint32_t channels = 1;
  // Other files get at least two channels, so a mono microphone is opened as stereo.
  if (!fileKind->oneChannelInput) {
    channelCount = deviceChannels < 2 ? 2 : deviceChannels;
    channels = channelCount;
  }
  clientFormat = floatStreamDescription(rate, channels);

  std::string error;
  // A one-channel file takes the device's first channel (the stream opens with
  // all of them): the server's own down-mix sums channels on PipeWire (3 dB hot).
  streamChannels = clientFormat.mChannelsPerFrame == 1 && deviceChannels > 1
                       ? deviceChannels
                       : clientFormat.mChannelsPerFrame;
  audioUnit = earmark::AudioInput::open(deviceUID, rate, streamChannels,
                                        &DCAudioFileRecorder::AudioInputProc, this, &error);
  if (!audioUnit) {
    std::fprintf(stderr, "failed to set AU input device: %s\n", error.c_str());
    m_startError = "the input device could not be opened (" + error + ").";
    return kOpenInput;
  }
  audioUnit->setEndHandler(&DCAudioFileRecorder::onInputEnd, this);
  // The capacity must be a power of two, because positions are wrapped with "& (capacity - 1)".
  // Stereo at 48 kHz needs 4 * 48000 * 2 = 384000 samples and gets 524288.
  size_t capacity = 1;
  while (capacity < kRingSeconds * rate * clientFormat.mChannelsPerFrame) capacity <<= 1;
  m_ring.assign(capacity, 0.0f);
  // As large as the ring, so drain can copy out everything that is waiting in one go.
  m_block.resize(capacity);
  // Stereo at 48 kHz gives 48000 / 10 * 2 = 9600 samples.
  m_wakeSamples = rate / kWakeDivisor * clientFormat.mChannelsPerFrame;
  return 0;
}

int DCAudioFileRecorder::ConfigureOutputFile(const std::string& parentFolder,
                                             const std::string& fileName,
                                             const AudioStreamBasicDescription* fileFormat) {
  earmark::encoder::OutputSettings settings;
  settings.file = parentFolder + "/" + fileName;
  settings.format = fileKind->container;
  // The codec stays empty without a file format, and the file is then not opened.
  const std::string codec = fileFormat ? fileCodecFor(settings.format, *fileFormat) : std::string();
  settings.codec = codec;
  settings.sampleRate = fileFormat ? static_cast<int>(fileFormat->mSampleRate) : 0;
  settings.channels = fileFormat ? static_cast<int>(fileFormat->mChannelsPerFrame) : 0;
  std::string error = codec.empty() ? "no encoder for the format" : "";
  if (!codec.empty() && settings.sampleRate > 0 && settings.channels > 0)
    outputFile = earmark::encoder::AudioFileWriter::open(settings, &error);
  if (!outputFile) {
    std::fprintf(stderr, "ExtAudioFileCreateNew FAILED! %s\n", error.c_str());
    m_startError = "the file could not be created (" + error + ").";
    return kCreateFile;
  }
  // Cleared before the thread starts, since writerLoop returns as soon as it sees the flag set.
  m_stopWriter = false;
  m_writer = std::thread(&DCAudioFileRecorder::writerLoop, this);
  return 0;
}

int DCAudioFileRecorder::Start() {
  if (!audioUnit || !audioUnit->start()) {
    std::fprintf(stderr, "failed to start AU\n");
    m_startError = "the input device could not be started.";
    return kStartFailed;
  }
  m_started = true;
  std::fprintf(stderr, "%s\n", Tool::getMessage("Recording started...").c_str());
  return 0;
}

int DCAudioFileRecorder::Stop() {
  int status = 0;
  // The flag is cleared first, so a second Stop does not stop the stream again.
  if (m_started) {
    m_started = false;
    if (!audioUnit || !audioUnit->stop()) {
      std::fprintf(stderr, "failed to stop AU\n");
      status = kStartFailed;
    } else {
      std::fprintf(stderr, "%s\n", Tool::getMessage("Recording stoped.").c_str());
    }
  }
  if (!outputFile) return status;  // completed before
  const int written = finishFile();
  if (written != 0) return written;
  // Lost audio is reported only when nothing worse happened. m_dropped counts frames, so 24000 of
  // them at 48 kHz are 0.5 s.
  if (status == 0 && m_dropped.load() > 0) {
    const double seconds = double(m_dropped.load()) / clientFormat.mSampleRate;
    char text[160];
    std::snprintf(text, sizeof text,
                  "%.1f s of audio were lost: the file was not written fast enough", seconds);
    {
      std::lock_guard<std::mutex> lock(m_failureLock);
      m_failure = text;
    }
    std::fprintf(stderr, "%s\n", text);
    return kAudioDropped;
  }
  return status;
}

int DCAudioFileRecorder::finishFile() {
  {
    // The flag is set under the lock so that it cannot slip in between the writer's check and its
    // wait, where the notify would be missed.
    std::lock_guard<std::mutex> lock(m_writerLock);
    m_stopWriter = true;
  }
  m_writerWake.notify_one();
  // After the join this thread is the ring's only reader, so it may call drain itself for the
  // remaining samples.
  if (m_writer.joinable()) m_writer.join();
  std::string error;
  bool ok = !m_failed.load() && drain();
  if (ok && !outputFile->finish(&error)) {
    failWith(error, outputFile->errorNumber());
    ok = false;
  }
  outputFile.reset();
  if (!ok) std::fprintf(stderr, "ExtAudioFileDispose FAILED! %s\n", lastError().c_str());
  return ok ? 0 : kWriteFailed;
}

std::string DCAudioFileRecorder::lastError() const {
  // The text is written by the writer thread as well, so it is copied out under the lock.
  std::lock_guard<std::mutex> lock(m_failureLock);
  return m_failure;
}

void DCAudioFileRecorder::failWith(const std::string& reason, int errnoValue) {
  {
    std::lock_guard<std::mutex> lock(m_failureLock);
    m_failure = reason;
  }
  m_failureErrno = errnoValue;
  // Set after the reason and the error number, so whoever sees the flag finds both in place.
  m_failed.store(true, std::memory_order_release);
  // While recording, the recording has ended by itself; at Stop, Stop says so.
  if (!m_stopWriter.load()) m_endNotice.report(RecordingEnd::Cause::WriteFailed, reason);
}

// Runs on the audio thread, so it takes no lock and does not wait. The level is fed before the
// pause check, so the meter stays live during a pause.
void DCAudioFileRecorder::AudioInputProc(void* context, const float* frames, size_t frameCount) {
  auto* self = static_cast<DCAudioFileRecorder*>(context);
  self->m_level.feed(frames, frameCount * self->streamChannels);
  if (self->isPaused()) return;  // the paused stretch is left out of the file
  if (self->m_failed.load(std::memory_order_relaxed)) return;  // the file is closed
  const size_t samples = frameCount * self->clientFormat.mChannelsPerFrame;
  // The step between the samples taken: 2 when a one-channel file is fed from a stereo stream,
  // which picks frames 0, 2, 4 and so on, and 1 when both have the same channels.
  const size_t stride = self->streamChannels / self->clientFormat.mChannelsPerFrame;
  const size_t capacity = self->m_ring.size();
  const size_t head = self->m_head.load(std::memory_order_relaxed);
  const size_t tail = self->m_tail.load(std::memory_order_acquire);
  // head and tail only ever grow, so their difference is the fill level. A block that does not fit
  // is dropped whole, which keeps the channels in step.
  if (capacity - (head - tail) < samples) {
    self->m_dropped.fetch_add(frameCount, std::memory_order_relaxed);
    return;
  }
  for (size_t i = 0; i < samples; ++i)
    self->m_ring[(head + i) & (capacity - 1)] = frames[i * stride];
  // The release makes the samples visible before the new head; drain reads it with acquire.
  self->m_head.store(head + samples, std::memory_order_release);
  self->m_captured.fetch_add(frameCount, std::memory_order_relaxed);
  // Without the lock (this thread never waits for the writer): a wake-up
  // lost between the writer's check and its wait is repeated with the next
  // block, and costs nothing while the writer is busy.
  if (head + samples - tail >= self->m_wakeSamples) self->m_writerWake.notify_one();
}

void DCAudioFileRecorder::onInputEnd(void* context, earmark::AudioInput::End why) {
  auto* self = static_cast<DCAudioFileRecorder*>(context);
  if (why == earmark::AudioInput::End::DeviceGone)
    self->m_endNotice.report(RecordingEnd::Cause::DeviceRemoved, self->deviceName);
  else
    self->m_endNotice.report(RecordingEnd::Cause::ServerLost, "the audio server has gone");
}

// Moves what is in the ring into the file. False means that the recording has failed, and it ends
// writerLoop.
bool DCAudioFileRecorder::drain() {
  if (m_failed.load()) return false;
  const size_t capacity = m_ring.size();
  const size_t tail = m_tail.load(std::memory_order_relaxed);
  const size_t head = m_head.load(std::memory_order_acquire);
  const size_t channels = clientFormat.mChannelsPerFrame;
  // Cuts down to whole frames: 7 waiting stereo samples give 6, and the last one waits for its
  // partner.
  const size_t samples = (head - tail) / channels * channels;
  std::string error;
  // With nothing to write, as during a pause, the file still gets its regular flush.
  if (samples == 0) {
    if (outputFile->flushIfDue(&error)) return true;
    failWith(error, outputFile->errorNumber());
    return false;
  }
  for (size_t i = 0; i < samples; ++i) m_block[i] = m_ring[(tail + i) & (capacity - 1)];
  if (!outputFile->write(clientFormat, m_block.data(), samples * sizeof(float), &error)) {
    std::fprintf(stderr, "ExtAudioFileWrite FAILED! %s\n", error.c_str());
    failWith(error, outputFile->errorNumber());
    return false;
  }
  // The space is given back to the callback only after the write has succeeded.
  m_tail.store(tail + samples, std::memory_order_release);
  return true;
}

void DCAudioFileRecorder::writerLoop() {
  pthread_setname_np(pthread_self(), "earmark-writer");
  while (drain()) {
    std::unique_lock<std::mutex> lock(m_writerLock);
    m_writerWake.wait_for(lock, kWriterTimeout, [this] {
      return m_stopWriter.load() ||
             m_head.load(std::memory_order_acquire) - m_tail.load(std::memory_order_relaxed) >=
                 m_wakeSamples;
    });
    // Returns without a last drain; finishFile does that after the join.
    if (m_stopWriter.load()) return;
  }
}
