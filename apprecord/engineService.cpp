/*
 * Connects the capture engine's C interface to one appRecorder. The engine's callbacks carry no
 * context pointer, so the recorder is found through a process-wide atomic that
 * connectEngineCallbacks sets and each callback loads. The service functions build the engine's
 * file paths from the app folder, start and stop it, and translate an appItem into an engine path
 * ID.
 */
#include "engineService.h"

#include "JxAudioEngine.h"
#include "appItem.h"
#include "appRecorder.h"

#include <atomic>

namespace {

// The order counts: startEngineService hands these to the engine by position, and its array and
// loop share the length 3.
const char* const kHelperLibraries[3] = {"dylib/CaptureHost.so", "dylib/CaptureHostTwo.so",
                                         "dylib/CaptureHook.so"};

// Written with release and read with acquire, so a callback on an engine thread that sees the
// pointer also sees the recorder's state from before it was connected.
std::atomic<appRecorder*> g_recorder{nullptr};

}  // namespace

// ---- Engine threads -------------------------------------------------------------

extern "C" void RecorderStatusStreamCallBackEx(uint32_t pathID, int32_t recordID, uint32_t,
                                               uint64_t ioProcID, uint32_t isMainRecord,
                                               uint32_t messageID) {
  if (appRecorder* recorder = g_recorder.load(std::memory_order_acquire))
    recorder->recorderStatusCallback(pathID, recordID, ioProcID, isMainRecord, messageID);
}

extern "C" int RecorderAudioDataOutputStreamCallBackEx(uint32_t pathID, int32_t recordID, uint32_t,
                                                       uint64_t ioProcID, uint32_t,
                                                       uint32_t isMainRecord, uint64_t timeStamp,
                                                       const AudioStreamBasicDescription* format,
                                                       const AudioBufferList* buffers) {
  // Loaded once into a local, so the null test and the call use the same pointer even if the
  // recorder is disconnected in between.
  appRecorder* recorder = g_recorder.load(std::memory_order_acquire);
  if (!recorder) return JX_AUDIO_CHUNK_REFUSED;
  return recorder->audioCallback(pathID, recordID, ioProcID, isMainRecord, timeStamp, format,
                                 buffers);
}

extern "C" void EncoderStatusStreamCallBackEx(uint32_t pathID, uint32_t encoderPID, uint64_t value,
                                              uint32_t messageID) {
  if (appRecorder* recorder = g_recorder.load(std::memory_order_acquire))
    recorder->encoderStatusCallback(pathID, encoderPID, value, messageID);
}

// ---- Main thread ------------------------------------------------------------------

void clearLostRegions(const std::string& regionList) {
  JxAudioRecordServer_ClearnLostShareMemory(regionList.c_str());
}

int startEngineService(const std::string& appFolder) {
  // The size is set before the start call below, so the service starts with it already in place.
  JxAudioEncoder_SetGlobalShareMemorySize(JX_AUDIO_SHARE_MEMORY_SIZE);
  // The engine keeps the texts' pointers while it runs: they live as long as the process.
  static std::string helpers[3], encoder;
  for (int i = 0; i < 3; ++i) helpers[i] = appFolder + "/" + kHelperLibraries[i];
  encoder = appFolder + "/" + kEncoderProgram;
  // Filled by position: the service name, three helper libraries, two recorder callbacks, the
  // encoder program and its callback. Swapping two texts would still compile.
  const JxAudioRecordServerParams params = {kServiceName,
                                            helpers[0].c_str(),
                                            helpers[1].c_str(),
                                            helpers[2].c_str(),
                                            &RecorderStatusStreamCallBackEx,
                                            &RecorderAudioDataOutputStreamCallBackEx,
                                            encoder.c_str(),
                                            &EncoderStatusStreamCallBackEx};
  return JxAudioRecordServer_StartWithStreamAudioEncoder(&params);
}

void stopEngineService() {
  // The applications are removed while the service is still running; the stop comes after.
  JxAudioRecordItemApp_RemoveAllRecordItemApps();
  JxAudioRecordServer_Stop();
}

// Passing null does not wait for a callback that has already loaded the old pointer, so the old
// recorder must outlive such a call.
void connectEngineCallbacks(appRecorder* recorder) {
  g_recorder.store(recorder, std::memory_order_release);
}

appRecorder* connectedRecorder() { return g_recorder.load(std::memory_order_acquire); }

uint32_t enginePathOf(const appItem& item, bool add) {
  // The row of other applications has no bundle path to look up, so it is settled first and `add`
  // plays no part.
  if (item.m_bOtherApps) return JxAudioRecordItemApp_AddRecordItemOtherApps();
  const uint32_t known = JxAudioRecordItemApp_GetClientIDFromAppPath(item.m_bundlePath.c_str());
  // A known ID such as 7 is returned whatever `add` says; with ID 0 and `add` false the caller
  // gets 0 and the engine gains no entry.
  if (known != 0 || !add) return known;
  return JxAudioRecordItemApp_AddRecordItemApp(item.m_bundlePath.c_str());
}
