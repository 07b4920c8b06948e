/* Capture engine interface: the C functions the recorder calls, the three
 * callbacks the engine calls, and the constants both sides rely on.
 *
 * Texts are UTF-8, paths are local file paths. Path IDs are 32-bit and never
 * 0 for a known application; stream (I/O-procedure) IDs are the engine's own,
 * numbered from 1 and never reused while the engine runs.
 *
 * Every callback runs on an engine thread. A callback must not block and must
 * not call back into the engine; the pointers it receives stay valid only for
 * the duration of the call.
 */
#ifndef EARMARK_JXAUDIOENGINE_H
#define EARMARK_JXAUDIOENGINE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defined with the audio chunk records (stream format, buffer list). */
struct AudioStreamBasicDescription;
struct AudioBufferList;

/* ---- Constants ---------------------------------------------------------- */

/* Size of the shared region of each encoder, as the recorder sets it. */
#define JX_AUDIO_SHARE_MEMORY_SIZE 0x82000u

/* Recorder status message IDs (status callback). */
enum JxRecorderStatusMessage {
  JX_RECORDER_MSG_APP_RUNNING = 1,         /* a process of the application runs (stream ID 0) */
  JX_RECORDER_MSG_APP_ENDED = 2,           /* its last process ended (stream ID 0) */
  JX_RECORDER_MSG_APP_STOPPED_PLAYING = 4, /* its last stream on the server ended (stream ID 0) */
  JX_RECORDER_MSG_RECORD_STARTED = 5,      /* capture of the application started (stream ID 0) */
  JX_RECORDER_MSG_RECORD_STOPPED = 6,      /* capture of the application stopped (stream ID 0) */
  JX_RECORDER_MSG_STREAM_ADDED = 7,   /* a new stream appeared while recording (its stream ID) */
  JX_RECORDER_MSG_STREAM_REMOVED = 8, /* a stream ended (its stream ID) */
  JX_RECORDER_MSG_SERVER_LOST = 11,   /* the audio server went away: the path's recording
                                         ended with what was captured (message 6 came
                                         first); starting one fails until message 12 */
  JX_RECORDER_MSG_SERVER_BACK = 12,   /* connected again (path ID 0): applications are
                                       matched again and can be recorded */
  JX_RECORDER_MSG_APP_PLAYING = 13,   /* it has a stream on the server (stream ID 0); message 1
                                         came first */
  JX_RECORDER_MSG_STREAM_TITLE = 14   /* a stream's media.title (or media.artist) changed on
                                         the server (its stream ID); see GetStreamTitle */
};

/* Encoder status message IDs (encoder-status callback). */
enum JxEncoderStatusMessage {
  JX_ENCODER_MSG_OPENED = 1,      /* the encoder opened its output file */
  JX_ENCODER_MSG_CLOSED = 2,      /* the encoder closed it, or ended without a report */
  JX_ENCODER_MSG_FAILED = 3,      /* the recording ended by a failure; the stream ID carries
                                     JX_ENCODER_FAILURE(kind, code); message 2 follows */
  JX_ENCODER_MSG_FILE_CLOSED = 4, /* a next-file record's track lasted its minimum length:
                                     the file before it is finished */
  JX_ENCODER_MSG_FILE_OPENED = 5, /* and the track's file is open; the recording goes on */
  JX_ENCODER_MSG_FILE_JOINED = 6  /* a next-file record's track ended sooner: it stays in the
                                     current file and its own (empty) file is removed */
};

/* Causes of message 3: the stream ID is (kind << 32) | code. What was written
 * before the failure stays in the file. */
enum JxEncoderFailureKind {
  JX_ENCODER_FAILURE_WRITE = 1,  /* writing (or creating) the file failed; code = errno */
  JX_ENCODER_FAILURE_SIGNAL = 2, /* the encoder was killed; code = the signal's number */
  JX_ENCODER_FAILURE_EXIT = 3    /* it gave up for another reason; code = its exit status */
};
#define JX_ENCODER_FAILURE(kind, code) ((((uint64_t)(kind)) << 32) | (uint32_t)(code))
#define JX_ENCODER_FAILURE_KIND(value) ((uint32_t)((uint64_t)(value) >> 32))
#define JX_ENCODER_FAILURE_CODE(value) ((int32_t)(uint32_t)((uint64_t)(value)&0xFFFFFFFFu))

/* Results of the audio callback. */
enum JxAudioCallbackResult { JX_AUDIO_CHUNK_TAKEN = 0, JX_AUDIO_CHUNK_REFUSED = -1 };

/* JxAudioRecordItemApp_GetPathIDStatus: the application has a running process. */
#define JX_PATH_STATUS_LOADED 1

/* ---- Callbacks ---------------------------------------------------------- */

/* (path ID, record ID, unused, stream ID, is-main-record, message ID) */
typedef void (*JxRecorderStatusStreamCallBack)(uint32_t pathID, int32_t recordID, uint32_t unused,
                                               uint64_t ioProcID, uint32_t isMainRecord,
                                               uint32_t messageID);

/* (path ID, record ID, unused, stream ID, unused, is-main-record, time stamp in
 * microseconds of CLOCK_MONOTONIC, stream format, buffer list) -> 0 taken, -1
 * refused. The engine keeps ownership of both pointers. */
typedef int (*JxRecorderAudioDataOutputStreamCallBack)(
    uint32_t pathID, int32_t recordID, uint32_t unused, uint64_t ioProcID, uint32_t unused2,
    uint32_t isMainRecord, uint64_t timeStamp, const struct AudioStreamBasicDescription* format,
    const struct AudioBufferList* buffers);

/* (path ID, encoder process ID, stream ID, message ID) */
typedef void (*JxEncoderStatusStreamCallBack)(uint32_t pathID, uint32_t encoderPID,
                                              uint64_t ioProcID, uint32_t messageID);

/* ---- Start-up and shut-down --------------------------------------------- */

/* The start call's parameter block: eight pointer-sized fields in this order. */
typedef struct JxAudioRecordServerParams {
  const char* serviceName;     /* "RaZozavIdadiziv" */
  const char* captureHostPath; /* helper library paths; kept, not loaded */
  const char* captureHostTwoPath;
  const char* captureHookPath;
  JxRecorderStatusStreamCallBack statusCallBack;
  JxRecorderAudioDataOutputStreamCallBack audioCallBack;
  const char* encoderPath; /* the encoder program's executable */
  JxEncoderStatusStreamCallBack encoderStatusCallBack;
} JxAudioRecordServerParams;

/* Removes the shared regions listed in the file whose creating process is
 * gone, and the mute sinks of runs that are gone. Result: regions removed. */
int JxAudioRecordServer_ClearnLostShareMemory(const char* listFilePath);

/* Size of the region created at start (call before the start). */
void JxAudioEncoder_SetGlobalShareMemorySize(uint32_t size);

/* 0 = running (connected to the audio server, region created); anything else
 * is fatal. The list file given to ClearnLostShareMemory, when one was given,
 * records the new region. */
int JxAudioRecordServer_StartWithStreamAudioEncoder(const JxAudioRecordServerParams* params);

/* Stops every capture (message 6 for each recording application). */
int JxAudioRecordItemApp_SetRecordItemAppStopAllRecord(void);
/* Forgets every application (their inputs go back to their own sinks). */
int JxAudioRecordItemApp_RemoveAllRecordItemApps(void);
/* Forgets one application (its capture ends without messages; its inputs go
 * back to their own sinks unless another application keeps them muted). The
 * other applications of the same program keep recording. */
int JxAudioRecordItemApp_RemoveRecordItemApp(uint32_t pathID);
/* Disconnects, removes the mute sink and the region. */
int JxAudioRecordServer_Stop(void);

/* True while any application is recording. */
bool JxAudioRecordItemApp_IsRecordItemAppHaseRecording(void);

/* ---- Per application ---------------------------------------------------- */

/* The path ID of an application added before, or 0. */
uint32_t JxAudioRecordItemApp_GetClientIDFromAppPath(const char* appPath);
/* Adds a desktop entry or an executable; a new path ID, 0 when the path does
 * not exist or names no program. */
uint32_t JxAudioRecordItemApp_AddRecordItemApp(const char* appPath);
/* Adds the application of everything else: every sink input that no other
 * application claims (whether that one records or not), except this process's
 * own streams and the recording sinks' loopbacks of any engine; it follows
 * inputs as they come and go and as applications are added and removed. Added
 * once: later calls give the same path ID (0 before the start). It has no
 * program: LoadClientApp refuses it and GetClientIDFromAppPath never gives it. */
uint32_t JxAudioRecordItemApp_AddRecordItemOtherApps(void);
/* Launches the application in a session of its own. 0 = started. */
int JxAudioRecordItemApp_LoadClientApp(uint32_t pathID);
/* JX_PATH_STATUS_LOADED while a process of the application runs, else 0. */
int JxAudioRecordItemApp_GetPathIDStatus(uint32_t pathID);

int JxAudioRecordItemApp_StartRecordApp(uint32_t pathID);
int JxAudioRecordItemApp_StopRecordApp(uint32_t pathID);
int JxAudioRecordItemApp_StopRecordIoProcEx(uint32_t pathID, uint64_t ioProcID);
bool JxAudioRecordItemApp_IsRecordItemAppRecording(uint32_t pathID);

/* The processes of the application known to run (those it was matched by and
 * those of its streams): how many there are; at most `capacity` are stored. */
int JxAudioRecordItemApp_GetRecordProcessIDs(uint32_t pathID, int32_t* pids, int capacity);

/* The media.title and media.artist of the application's stream whose title
 * changed last (else of its first stream that has one), and when the engine
 * saw that change (CLOCK_MONOTONIC µs, 0 when it never changed). Texts are
 * cut to fit their buffers, zero-terminated. 0 = found, -1 = no stream of
 * the application has a title. */
int JxAudioRecordItemApp_GetStreamTitle(uint32_t pathID, char* title, size_t titleSize,
                                        char* artist, size_t artistSize, uint64_t* changedAt);

int JxAudioRecordItemApp_SetRecordProcessMute(uint32_t pathID, bool mute);
int JxAudioRecordItemApp_SetRecordProcessBackZero(uint32_t pathID, bool zeroFill);
int JxAudioRecordItemApp_SetRecordIoProcBackZero(uint32_t pathID, uint64_t ioProcID, bool zeroFill);

/* The longest stretch before Record that a recording can include. */
#define JX_PRE_ROLL_MAX_SECONDS 30u
/* Recordings of the application start this many seconds (at most
 * JX_PRE_ROLL_MAX_SECONDS) before StartRecordApp, from audio captured while it
 * plays and does not record; kept in memory only, older audio dropped. 0 (the
 * default) captures nothing before Record. Chunks from before the call reach
 * the audio callback after it, with their own time stamps; one the callback
 * refuses is offered again with the next, for up to 2 s. */
int JxAudioRecordItemApp_SetRecordProcessPreRoll(uint32_t pathID, uint32_t seconds);

/* Starts an encoder process for the path. 0 = started; it reports through the
 * encoder-status callback. */
int JxAudioEncodItemApp_LoadEncoderAppEx(uint32_t pathID, uint64_t pathID64);

/* ---- Shared region ------------------------------------------------------ */

/* Base of the region on the capture side (null before the start). */
void* JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalPtr(void);
/* Size of that region in bytes (0 before the start). */
size_t JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalSize(void);
/* Base of the region inside the encoder process (null before it attached). */
void* DuVovavAdiriziDaravu_GetUserShareMemoryIPCPtr(void);

/* ---- Processes ---------------------------------------------------------- */

/* Sends the signal to every process of this user, other than the caller, whose
 * executable's file name (the /proc exe link) is the name; argv[0] is not
 * looked at, since any program can set it. Result: processes signalled. */
int JxAudioRecordServer_KillProcessesNamed(const char* programName, int signalNumber);

#ifdef __cplusplus
}
#endif

#endif /* EARMARK_JXAUDIOENGINE_H */
