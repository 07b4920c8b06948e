// The capture engine: applications, their sink inputs, one capture stream per
// input on the monitor of the sink it plays to; while recording on
// PulseAudio the inputs play to a null sink of the recording (heard through a
// loopback that mute mutes), elsewhere mute moves them to a null sink of this
// run; zero-fill, application and encoder launches. One application may be
// "everything else": the inputs no application of a program claims.
//
// All state below is guarded by the PulseConnection's main-loop lock, taken by
// every public method and held by every libpulse callback (the monitor's
// fields by monitorMutex_, taken after the main-loop lock when both are held). Callbacks into the
// recorder are made from the loop thread (status and audio) or the supervisor
// thread (encoder status); they must not block.
#pragma once

#include "JxAudioEngine.h"
#include "PulseRecordStream.h"
#include "app_program.h"
#include "capture_timing.h"
#include "child_supervisor.h"
#include "pre_roll.h"
#include "pulse_connection.h"
#include "stream_chunker.h"

class shareRegion;

namespace earmark::engine {
struct ProcessInfo;
}

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace earmark::engine {

class CaptureEngine {
 public:
  CaptureEngine();
  ~CaptureEngine();

  // Shared region and its list file.
  void setRegionSize(uint32_t size) { regionSize_ = size; }
  int clearLostRegions(const std::string& listFile);

  int start(const JxAudioRecordServerParams& params);
  int stop();
  bool started() const { return started_; }

  int stopAllRecording();
  int removeAllApps();
  int removeApp(uint32_t pathID);
  bool anyRecording();

  uint32_t pathIDForApp(const std::string& appPath);
  uint32_t addApp(const std::string& appPath);
  // The application of everything else (see JxAudioRecordItemApp_AddRecordItemOtherApps).
  uint32_t addOtherApps();
  int loadApp(uint32_t pathID);
  int pathStatus(uint32_t pathID);

  int startRecording(uint32_t pathID);
  int stopRecording(uint32_t pathID);
  int stopStream(uint32_t pathID, uint64_t streamID);
  bool isRecording(uint32_t pathID);
  std::vector<pid_t> processesOf(uint32_t pathID);
  // See JxAudioRecordItemApp_GetStreamTitle.
  bool streamTitle(uint32_t pathID, std::string& title, std::string& artist, uint64_t& changedAt);

  int setMute(uint32_t pathID, bool mute);
  int setZeroFill(uint32_t pathID, bool zeroFill);
  int setStreamZeroFill(uint32_t pathID, uint64_t streamID, bool zeroFill);
  int setPreRoll(uint32_t pathID, uint32_t seconds);

  int launchEncoder(uint32_t pathID);

  // For tests and diagnostics.
  std::string muteSinkName();
  std::string regionName() const { return regionName_; }

 private:
  struct SinkInfo {
    std::string name;
    std::string monitorSource;
    pa_channel_map channelMap{};
    uint32_t ownerModule = PA_INVALID_INDEX;
  };

  struct Stream {
    CaptureEngine* owner = nullptr;
    uint64_t id = 0;
    uint32_t pathID = 0;
    uint32_t sinkInput = PA_INVALID_INDEX;
    pid_t pid = 0;
    uint32_t rate = 0;
    uint32_t sink = PA_INVALID_INDEX;  // the sink the input plays to now
    std::string homeSink;              // where it goes back to; empty = default sink
    bool haveHome = false;
    std::string moveTarget;  // sink name of a move not confirmed yet
    int moveTries = 0;
    pa_time_event* moveTimer = nullptr;
    bool stoppedByCaller = false;
    std::optional<bool> zeroFill;                  // per-stream setting; else the application's
    pa_context* captureContext = nullptr;          // the capture's own (see openStreamContext)
    std::unique_ptr<PolledContext> polledContext;  // holds captureContext when it is polled
    bool captureContextReady = false;              // it has been ready
    std::unique_ptr<PulseRecordStream> capture;    // the record stream while capturing
    uint32_t captureChannels = 0;
    uint32_t captureSink = PA_INVALID_INDEX;
    std::unique_ptr<StreamChunker> chunker;
    CaptureClock clock;      // time base and frames appended to the chunker
    uint64_t framesOut = 0;  // frames handed out (or dropped as silence)
    // Until then (monotonic µs), after a move onto a recording sink, silence
    // before the input's first audio is left out (see routeInput).
    uint64_t awaitAudioUntil = 0;
    // While armed, the last seconds of the capture (pre_roll.cpp); once
    // Record is pressed, what of them a recording includes, handed on
    // before the live chunks until the cutoff's deadline.
    PreRoll preRoll;
    uint64_t preRollCutoff = 0;    // monotonic µs: nothing older goes into the recording
    uint64_t preRollDeadline = 0;  // monotonic µs: refused until then, it is dropped
  };

  struct App {
    CaptureEngine* owner = nullptr;
    uint32_t pathID = 0;
    std::string path;
    AppProgram program;
    // The application of everything else: no program of its own; it takes
    // the inputs that no other application claims (offerToOtherApps).
    bool otherApps = false;
    pid_t session = 0;          // session of the launched process, 0 if not launched
    bool running = false;       // a process or a stream of it is known
    bool playing = false;       // it has a stream on the server
    std::set<pid_t> processes;  // its processes that are known to run (watched)
    bool recording = false;
    bool mute = false;
    bool zeroFill = false;
    uint32_t preRollSeconds = 0;    // a recording includes this much from before Record
    std::vector<uint64_t> streams;  // IDs of its live streams
    // While recording, its inputs play to a null sink of their own, captured
    // there without ever moving; a loopback takes them on to the user's sink
    // and mute only mutes that loopback (a move would cost the capture audio).
    struct RecordSink {
      std::string name;  // empty: none
      uint32_t sinkModule = PA_INVALID_INDEX;
      uint32_t loopModule = PA_INVALID_INDEX;
      uint32_t loopInput = PA_INVALID_INDEX;  // the loopback's sink input
      bool loopMuted = false;
      pa_stream* reader = nullptr;  // a 20 ms reader on its monitor (see openMonitorReader)
    } rec;
    uint64_t fillStreamID = 0;
    pa_time_event* fillTimer = nullptr;
    uint64_t fillBaseMicros = 0;
    uint64_t fillFrames = 0;
    uint32_t lastRate = 48000;
    uint32_t lastChannels = 2;
  };

  struct Encoder {
    uint32_t pathID = 0;
    bool closedReported = false;
    bool failureReported = false;
  };

  // Loop-thread handlers.
  static void onSubscription(pa_context*, pa_subscription_event_type_t, uint32_t, void*);
  static void onSinkInputInfo(pa_context*, const pa_sink_input_info*, int eol, void*);
  static void onSinkInfo(pa_context*, const pa_sink_info*, int eol, void*);
  static void onServerInfo(pa_context*, const pa_server_info*, void*);
  static void onStreamRead(void*);
  static void onStreamState(void*, pa_stream_state_t);
  static void onCaptureContextState(pa_context*, void*);
  void closeCaptureContext(Stream& s);
  void detachCapture(Stream& s);  // drops the record stream, callbacks first
  static void onMoveTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*);
  static void onFillTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*);

  // Updates the input's streams; with match, gives it to the applications without one.
  void handleSinkInput(const pa_sink_input_info& info, bool match = true);
  void handleSinkInputGone(uint32_t index);
  // Keeps the input's media.title and media.artist; a change is told to the
  // applications that have a stream of it (message 14).
  void noteMediaTitle(const pa_sink_input_info& info);
  void handleClientInfo(uint32_t sinkInput, const pa_client_info& info);
  // A sink input whose process the monitor thread reads before it can match.
  struct ProcessLookup {
    uint32_t sinkInput;
    pid_t pid;
    uint32_t rate;
    uint32_t sink;
  };
  // Matches by the program name at once, else queues a process lookup.
  void findApp(uint32_t sinkInput, pid_t pid, const std::string& binary, uint32_t rate,
               uint32_t sink);
  // Every application a sink input belongs to: rows of one program each
  // record it, with a stream of their own.
  std::vector<App*> matchAppsByName(const std::string& binary);
  std::vector<App*> matchAppsByProcess(const ProcessInfo& process);
  bool hasStreamFor(const App& app, uint32_t sinkInput);
  // Every application of a program (not the one of everything else) has a stream of it.
  bool claimedByAll(uint32_t sinkInput);
  size_t programAppCount() const;
  // Streams of the input that belong to applications of a program.
  size_t programStreamCount(uint32_t sinkInput);
  App* otherApps();
  // The input goes to the application of everything else when there is one
  // and no application of a program claims the input (nor is it our own).
  // True when it took the input.
  bool offerToOtherApps(uint32_t sinkInput, pid_t pid, uint32_t rate, uint32_t sink);
  // An input of this process or a loopback of an engine: never an application's.
  bool isOwnInput(const pa_sink_input_info& info) const;
  // Monitor thread, without the lock: reads the processes, then matches.
  void resolveLookups(const std::vector<ProcessLookup>& lookups);
  void addStream(App& app, uint32_t sinkInput, pid_t pid, uint32_t rate, uint32_t sink);
  void removeStream(uint64_t id, bool announce);
  // The streams of one sink input, the first ("primary") holding its routing.
  std::vector<Stream*> streamsOfInput(uint32_t sinkInput);
  Stream* primaryStream(uint32_t sinkInput);
  bool inputWantsMute(uint32_t sinkInput);  // some application it belongs to is muted
  void routeInput(uint32_t sinkInput);      // to the mute sink or home, by inputWantsMute
  App* appByPath(uint32_t pathID);

  // Armed: not recording, playing, with a pre-roll; its streams are captured
  // into their pre-rolls. capturing: the stream is to have a capture now.
  static bool armed(const App& app) { return !app.recording && app.preRollSeconds > 0; }
  static bool capturing(const App& app, const Stream& s) {
    return (app.recording && !s.stoppedByCaller) || armed(app);
  }
  // Captures start or stop (and pre-rolls go) as the application's state asks.
  void updateArmed(App& app);
  // At Record: what each stream's pre-roll is to give the recording; true
  // when a capture runs on (the recording goes on from it).
  bool takePreRolls(App& app);
  // An armed capture that goes on recording is read at the recording's pace.
  void pollForRecording(Stream& s);
  // Hands the stream's pre-roll to the recorder once it takes chunks.
  void releasePreRoll(Stream& s, bool zeroFill);
  void startCapture(Stream& s);
  void stopCapture(Stream& s, bool flush);
  void readCapture(Stream& s);
  void deliver(Stream& s, bool flush);
  // The audio callback's result (JX_AUDIO_CHUNK_TAKEN or refused).
  int deliverChunk(uint32_t pathID, int32_t recordID, uint64_t streamID, uint64_t stamp,
                   uint32_t rate, uint32_t channels, const uint8_t* data, size_t frames);

  void moveStream(Stream& s, const std::string& sinkName);
  void moveHome(Stream& s);
  void armMoveTimer(Stream& s);
  // A plain 20 ms record stream on a monitor, its data dropped: PulseAudio
  // holds back (about 2 s) an input arriving on a sink that no low-latency
  // stream reads.
  pa_stream* openMonitorReader(const std::string& source, pa_stream_notify_cb_t onState,
                               void* userdata);
  static void closeMonitorReader(pa_stream*& reader);
  bool openMuteMonitor();  // true when moves onto the mute sink may go now
  void closeMuteMonitor();
  void updateMuteMonitor();
  std::string sinkName(uint32_t index) const;
  bool ourSink(const std::string& name) const;  // the mute sink or a recording sink
  // Recording sinks (mute_routing.cpp); not on the loop thread, lock held.
  void openRecordSink(App& app);
  void closeRecordSink(App& app);
  void updateLoopbackMutes();
  // The sink an input is to play to: a recording sink of an application that
  // records it, else the mute sink when muted; empty = home.
  std::string wantedSink(uint32_t sinkInput);

  void updateFill(App& app);
  void runFill(App& app);

  void emitStatus(uint32_t pathID, uint64_t streamID, uint32_t message);
  void refreshSinkInputs();
  static void onClientInfo(pa_context*, const pa_client_info*, int eol, void*);

  // The application monitor (app_monitor.cpp).
  void monitorProcesses();
  void wakeMonitor();
  void requestScan(uint32_t pathID);
  void addProcess(App& app, pid_t pid);
  void updateRunning(App& app);
  void updatePlaying(App& app);
  void scanApps(const std::set<uint32_t>& pathIDs);
  void processesEnded(const std::vector<pid_t>& ended);
  void cleanLeftoverMuteSinks();

  bool createRegion(std::string* error);
  void destroyRegion();

  // The server going and coming back (server_loss.cpp). setUpServer reads
  // the server's sinks and inputs and makes the mute sink (lock held, outside
  // the loop thread): at the start and after each reconnection.
  void setUpServer();
  void onServerState(pa_context_state_t state);
  void forgetServerObjects();
  void rebuildAfterReconnect();

  PulseConnection pulse_;
  int eventListener_ = 0;
  int stateListener_ = 0;
  std::atomic<bool> serverLost_{false};  // between a loss and the rebuild on the new context
  ChildSupervisor supervisor_;
  JxAudioRecordServerParams params_{};
  std::atomic<bool> started_{false};
  uint32_t regionSize_ = JX_AUDIO_SHARE_MEMORY_SIZE;
  std::string listFile_;
  std::string regionName_;
  std::unique_ptr<shareRegion> region_;

  std::map<uint32_t, SinkInfo> sinks_;
  std::string defaultSink_;
  std::string muteSink_;
  uint32_t muteModule_ = PA_INVALID_INDEX;
  uint32_t muteSinkIndex_ = PA_INVALID_INDEX;
  pa_stream* muteKeepAlive_ = nullptr;
  bool pipeWire_ = false;

  std::vector<std::unique_ptr<App>> apps_;
  uint32_t nextPathID_ = 1;
  std::map<uint64_t, std::unique_ptr<Stream>> streams_;
  std::map<uint32_t, std::vector<uint64_t>> streamsOfSinkInput_;
  std::set<uint32_t> unmatchedInputs_;  // inputs that some application has no stream of
  std::set<uint32_t> ownInputs_;        // inputs of isOwnInput
  struct MediaTitle {
    std::string title, artist;
    uint64_t changedAt = 0;  // monotonic µs of the last change seen; 0 = as it first came
  };
  std::map<uint32_t, MediaTitle> mediaTitles_;  // by sink input
  uint64_t nextStreamID_ = 1;

  std::mutex encodersMutex_;
  std::map<pid_t, Encoder> encoders_;

  std::thread monitor_;
  std::mutex monitorMutex_;
  int monitorEvent_ = -1;  // eventfd that wakes the monitor thread
  bool monitorStop_ = false;
  std::set<uint32_t> scanRequests_;  // applications to look for once; guarded by monitorMutex_
  std::vector<ProcessLookup> pendingLookups_;  // guarded by monitorMutex_
  bool rebuildPending_ = false;                // the monitor thread sets the server up again
};

}  // namespace earmark::engine
