// The capture engine's service as application recording starts and stops it,
// and the three C callbacks it is started with. The callbacks reach the core
// that is connected; before that, and after the quit, chunks are refused and
// messages have nobody to tell.
#pragma once

#include "AudioTypes.h"

#include <cstdint>
#include <string>

class appItem;
class appRecorder;

// Names of the engine's files inside the app folder.
constexpr const char kServiceName[] = "RaZozavIdadiziv";
constexpr const char kEncoderProgram[] = "DuVovavAdiriziDaravu";

// Frees the regions a run that ended without its stop left behind.
void clearLostRegions(const std::string& regionList);
// Sizes the shared region and starts the service with the helper libraries and
// the encoder program of `appFolder` and the callbacks below; the engine's result (0: started).
int startEngineService(const std::string& appFolder);
// Removes every application from the engine and stops the service.
void stopEngineService();
// The engine's path ID of the item: the one it has, else (with `add`) a new
// one; 0 when the engine does not know the item's program. The row of
// everything else has one path, added on the first call.
uint32_t enginePathOf(const appItem& item, bool add);
// From now on the callbacks go to `recorder` (null: to nobody).
void connectEngineCallbacks(appRecorder* recorder);
appRecorder* connectedRecorder();

extern "C" {
void RecorderStatusStreamCallBackEx(uint32_t pathID, int32_t recordID, uint32_t, uint64_t ioProcID,
                                    uint32_t isMainRecord, uint32_t messageID);
int RecorderAudioDataOutputStreamCallBackEx(uint32_t pathID, int32_t recordID, uint32_t,
                                            uint64_t ioProcID, uint32_t, uint32_t isMainRecord,
                                            uint64_t timeStamp,
                                            const AudioStreamBasicDescription* format,
                                            const AudioBufferList* buffers);
void EncoderStatusStreamCallBackEx(uint32_t pathID, uint32_t encoderPID, uint64_t value,
                                   uint32_t messageID);
}
