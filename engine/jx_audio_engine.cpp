// The engine's C functions: each forwards to the one CaptureEngine of the process.
#include "JxAudioEngine.h"

#include "capture_engine.h"
#include "engine_diagnostics.h"
#include "process_table.h"

#include <algorithm>
#include <string>

using earmark::engine::CaptureEngine;

namespace {
// Constructed on the first call from any thread and then shared by every function here; the
// language makes that first construction thread-safe.
CaptureEngine& engine() {
  static CaptureEngine instance;
  return instance;
}

// Lets C callers pass null: building a std::string straight from a null pointer is undefined, so
// null becomes the empty string.
std::string text(const char* s) { return s ? s : ""; }
}  // namespace

extern "C" {

// A null or empty list path returns 0 without constructing or asking the engine.
int JxAudioRecordServer_ClearnLostShareMemory(const char* listFilePath) {
  if (!listFilePath || !*listFilePath) return 0;
  return engine().clearLostRegions(listFilePath);
}

void JxAudioEncoder_SetGlobalShareMemorySize(uint32_t size) { engine().setRegionSize(size); }

int JxAudioRecordServer_StartWithStreamAudioEncoder(const JxAudioRecordServerParams* params) {
  if (!params) return -1;
  return engine().start(*params);
}

int JxAudioRecordItemApp_SetRecordItemAppStopAllRecord(void) { return engine().stopAllRecording(); }
int JxAudioRecordItemApp_RemoveAllRecordItemApps(void) { return engine().removeAllApps(); }
int JxAudioRecordItemApp_RemoveRecordItemApp(uint32_t pathID) { return engine().removeApp(pathID); }
int JxAudioRecordServer_Stop(void) { return engine().stop(); }
bool JxAudioRecordItemApp_IsRecordItemAppHaseRecording(void) { return engine().anyRecording(); }

uint32_t JxAudioRecordItemApp_GetClientIDFromAppPath(const char* appPath) {
  return engine().pathIDForApp(text(appPath));
}
uint32_t JxAudioRecordItemApp_AddRecordItemApp(const char* appPath) {
  return engine().addApp(text(appPath));
}
uint32_t JxAudioRecordItemApp_AddRecordItemOtherApps(void) { return engine().addOtherApps(); }
int JxAudioRecordItemApp_LoadClientApp(uint32_t pathID) { return engine().loadApp(pathID); }
int JxAudioRecordItemApp_GetPathIDStatus(uint32_t pathID) { return engine().pathStatus(pathID); }

int JxAudioRecordItemApp_StartRecordApp(uint32_t pathID) { return engine().startRecording(pathID); }
int JxAudioRecordItemApp_StopRecordApp(uint32_t pathID) { return engine().stopRecording(pathID); }
int JxAudioRecordItemApp_StopRecordIoProcEx(uint32_t pathID, uint64_t ioProcID) {
  return engine().stopStream(pathID, ioProcID);
}
bool JxAudioRecordItemApp_IsRecordItemAppRecording(uint32_t pathID) {
  return engine().isRecording(pathID);
}

// Returns how many processes were found, not how many were written, so a caller can pass null pids
// to learn the size needed. With 5 processes and a capacity of 3, three are stored and 5 is
// returned.
int JxAudioRecordItemApp_GetRecordProcessIDs(uint32_t pathID, int32_t* pids, int capacity) {
  const std::vector<pid_t> found = engine().processesOf(pathID);
  for (int i = 0; pids && i < capacity && i < int(found.size()); ++i) pids[i] = found[size_t(i)];
  return int(found.size());
}

// On -1 the caller's buffers and changedAt are left untouched. On success each output is optional:
// a null pointer or zero size skips it.
int JxAudioRecordItemApp_GetStreamTitle(uint32_t pathID, char* title, size_t titleSize,
                                        char* artist, size_t artistSize, uint64_t* changedAt) {
  std::string foundTitle, foundArtist;
  uint64_t at = 0;
  if (!engine().streamTitle(pathID, foundTitle, foundArtist, at)) return -1;
  auto copy = [](const std::string& text, char* out, size_t size) {
    if (!out || size == 0) return;
    // One byte is kept for the terminator. With size 4 and "abé" (4 bytes), n starts at 3, on the
    // second byte of "é", and steps back to 2, so "ab" is copied.
    size_t n = std::min(text.size(), size - 1);
    // Never inside a UTF-8 sequence.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.copy(out, n);
    // std::string::copy writes no terminator.
    out[n] = '\0';
  };
  copy(foundTitle, title, titleSize);
  copy(foundArtist, artist, artistSize);
  if (changedAt) *changedAt = at;
  return 0;
}

int JxAudioRecordItemApp_SetRecordProcessMute(uint32_t pathID, bool mute) {
  return engine().setMute(pathID, mute);
}
int JxAudioRecordItemApp_SetRecordProcessBackZero(uint32_t pathID, bool zeroFill) {
  return engine().setZeroFill(pathID, zeroFill);
}
int JxAudioRecordItemApp_SetRecordIoProcBackZero(uint32_t pathID, uint64_t ioProcID,
                                                 bool zeroFill) {
  return engine().setStreamZeroFill(pathID, ioProcID, zeroFill);
}

int JxAudioRecordItemApp_SetRecordProcessPreRoll(uint32_t pathID, uint32_t seconds) {
  return engine().setPreRoll(pathID, seconds);
}

// The second argument is ignored. A result of 0 means only that the encoder process was started;
// its later progress and failures arrive through encoderStatusCallBack.
int JxAudioEncodItemApp_LoadEncoderAppEx(uint32_t pathID, uint64_t) {
  return engine().launchEncoder(pathID);
}

int JxAudioRecordServer_KillProcessesNamed(const char* programName, int signalNumber) {
  return earmark::engine::killProcessesNamed(text(programName), signalNumber);
}

// The thread_local copy keeps the characters alive after the return. The pointer holds until the
// same thread calls this function again, or ends; other threads have their own copy.
const char* earmark_engine_mute_sink_name(void) {
  static thread_local std::string name;
  name = engine().muteSinkName();
  return name.c_str();
}

// Same lifetime as the mute sink's name, but in a separate string, so one thread can hold both
// pointers at once.
const char* earmark_engine_region_name(void) {
  static thread_local std::string name;
  name = engine().regionName();
  return name.c_str();
}
}
