// Application recording of this run, without the window: the application
// list and the record bin, the buffer manager and the engine-side threads,
// what the engine's status messages and the encoders' open, close, failure
// and progress reports do, the start of an encoder, and the quit order. Its
// units:
//   appRecordingCore.cpp   the list, the pipeline's set-up and release
//   recorderEvents.cpp     recorder status messages and the stop handling
//   encoderLaunch.cpp      an encoder for a recording's first chunk, its parameters
//   encoderEvents.cpp      encoder open, close, failure and progress
//   trackEvents.cpp        one file per track: the players' tracks, the cuts, their files
//   quitOrder.cpp          stopping recordings, the workers and the encoders at quit
// Everything here runs on the main thread (the host's) unless a comment says
// otherwise; it tells the window what changed through its host.
#pragma once

#include "AudioTypes.h"
#include "appItem.h"
#include "appRecorder.h"
#include "appRecordingHost.h"
#include "fileDurationProbe.h"
#include "fileItem.h"
#include "mediaprofile_files.h"
#include "recordBin.h"
#include "trackWatch.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class bufferManager;
class encodeParam;

class appRecordingCore : public appRecorderHost {
 public:
  // At most this many applications record (or finish recording) at once.
  static constexpr int kMaxRecordings = 4;
  // How long lauchEncode waits for the path's queue to take the parameter record.
  static constexpr int kParameterQueueWaitMillis = 2000;
  // How long a stop message waits on the main thread for the audio-chunk
  // thread before its handling goes on later instead.
  static constexpr int kStopDrainWaitMillis = 5;

  explicit appRecordingCore(appRecordingHost* host);
  ~appRecordingCore() override;  // release()
  appRecordingCore(const appRecordingCore&) = delete;
  appRecordingCore& operator=(const appRecordingCore&) = delete;

  // ---- The application list ------------------------------------------------------
  const std::vector<std::shared_ptr<appItem>>& appItems() const { return m_items; }
  void addItem(std::shared_ptr<appItem> item);
  void removeItem(const std::shared_ptr<appItem>& item);
  // The item of a path (its 32-bit ID sign-extended or as it is), or null.
  std::shared_ptr<appItem> pathIDNode(uint32_t pathID) const;
  // The engine threads find the item of the path from now on.
  void bindPath(uint32_t pathID, const std::shared_ptr<appItem>& item);
  // Items recording or paused.
  int recordingCount() const;
  // Encoders that are live or still finishing, or items recording: the larger.
  int liveRecordingCount() const;

  recordBin& bin() { return m_bin; }
  // The application format table: format name -> media profile set.
  const zq_formattable& formats() const { return m_formats; }
  void loadFormats();
  // The folder new recordings are written to.
  const std::string& outputFolder() const { return m_outputFolder; }
  void setOutputFolder(const std::string& folder) { m_outputFolder = folder; }

  // ---- The pipeline ---------------------------------------------------------------
  // The buffer manager on the engine's region with its send thread, and the
  // engine-side threads' owner (not started). Items with a path are bound.
  void createPipeline();
  // The same on a region of JX_AUDIO_SHARE_MEMORY_SIZE bytes the caller keeps.
  void createPipeline(unsigned char* region);
  // The engine's callbacks reach this core from now on.
  void connectCallbacks();
  void startThreads();
  // The flush of a path: what the send thread holds goes to the encoder now.
  void flushPath(uint64_t pathID);
  bufferManager* buffers() const { return m_buffers.get(); }
  appRecorder* recorder() const { return m_recorder.get(); }
  bool running() const { return m_recorder != nullptr; }
  // Set once by the main thread at quit and read without a lock by every
  // worker loop and handler.
  bool stopping() const { return m_stopping.load(std::memory_order_acquire); }
  void setStopping() { m_stopping.store(true, std::memory_order_release); }
  // Disconnects the callbacks and frees the threads, the buffer manager and the table.
  void release();

  // ---- Recorder status (recorderEvents.cpp) ---------------------------------------
  void handleRecorderStatus(const callBackData& event) override;
  // The item's status and text from its bits (stream messages change only the
  // bits); -1 for path 0, -2 for an unknown path, else 0.
  int updateRecordStatus(uint64_t pathID, uint64_t ioProcID, int messageID);
  void handStopRecord(uint64_t pathID, uint64_t ioProcID);
  // A stop of the path waits for the audio-chunk thread.
  bool stopWaiting(uint32_t pathID) const { return m_pathsStopping.count(pathID) != 0; }

  // ---- Encoder start (encoderLaunch.cpp) ------------------------------------------
  void lauchEncode(const std::shared_ptr<appItem>& item) override;
  // The parameters of the entry's file from the item's format and profile; null without a profile.
  std::unique_ptr<encodeParam> createEncodeParam(const appItem& item, const fileItem& entry) const;
  void addItemASBD(uint64_t pathID, const AudioStreamBasicDescription& asbd);
  std::string extName(const std::string& format) const;

  // ---- Encoder events (encoderEvents.cpp) -----------------------------------------
  void handleEncodeStatus(const callBackData& event) override;
  void openEncoder(uint64_t pathID, uint64_t encodePID, uint64_t ioProcID);
  void closeEncoder(uint64_t pathID, uint64_t encodePID, uint64_t ioProcID);
  // Message 3: the encoder failed (value: kind << 32 | code); its close follows.
  void encoderFailed(uint64_t pathID, uint64_t encodePID, uint64_t value);
  void handleEncodeInterval() override;

  // ---- One file per track (trackEvents.cpp) ---------------------------------------
  // A track shorter than this stays in the file of the track before.
  static constexpr double kDefaultMinTrackSeconds = 10;
  trackWatch& tracks() { return m_tracks; }
  void setMinTrackSeconds(double seconds) { m_minTrackSeconds = seconds; }
  // The player announced a new track at `atMicros` (monotonic): each recording
  // of its applications with the option on gets a file for it from where the
  // change is heard.
  void playerTrackChanged(const std::string& busName, uint64_t atMicros);
  // Message 14: a stream of the application changed its media.title. Without
  // a player of the application on the session bus, that is a new track.
  void streamTitleChanged(uint32_t pathID);
  // The player's playback status changed: a pause leaves the file paused where
  // the row's silence removal is on.
  void playerStatusChanged(const std::string& busName);
  // The item's pause from its player, after its options changed; true when it changed.
  bool updatePlayerPause(appItem& item);
  // The row's tool tip for the option: what the option will follow.
  std::string trackSourceText(const appItem& item) const;
  // Encoder messages 4, 5 and 6.
  void trackFileClosed(uint64_t pathID, uint64_t encodePID);
  void trackFileOpened(uint64_t pathID, uint64_t encodePID);
  void trackFileJoined(uint64_t pathID);

  // ---- Quit order (quitOrder.cpp) -------------------------------------------------
  // Nothing recorded is lost at quit: the engine stops capturing, what it
  // delivered reaches the paths, the paths are flushed and the encoders are
  // told to finish.
  void stopRecordings();
  // Runs the main thread's events until no encoder is live or launching, at
  // most timeoutMillis.
  void waitForEncoders(int timeoutMillis);
  // The stop flag, the engine-side threads, the send thread.
  void stopWorkers();
  void cancelSendThread();
  void killActiveEncoders();
  // stopWorkers, the send thread's end, the encoders still listed killed, the
  // buffer manager released (before the engine's region goes).
  void teardown();

 private:
  // While a stop of the path waits for the audio-chunk thread, the path's
  // recorder and encoder events are kept for after it: true when `call` was kept.
  bool deferBehindStop(uint32_t pathID, std::function<void()> call);
  // The stop handling and the refresh of a stop message, then what waited behind it.
  void finishStop(uint32_t pathID, uint64_t ioProcID, int messageID, bool refresh);
  // Ends the recording entry of the encoder; its file name (and *fullFileName its path).
  std::string finishFileEntry(uint64_t pathID, uint64_t encodePID,
                              std::string* fullFileName = nullptr);
  // The probe's result for a finished file (on the probe's worker).
  void fileDurationDecoded(const std::string& fullFileName, double seconds);
  // The first file of a recording with the option on: named after the track
  // that plays, its tags queued ahead of its audio. False leaves it as it is.
  bool nameFirstTrackFile(appItem& item, fileItem& entry);
  // A file for the track from `atMicros` on (monotonic, 0 = now): reserved,
  // its next-file record cut into the path's audio there.
  void startTrackFile(appItem& item, const playerTrack& track, uint64_t atMicros);
  void queueFirstTrackTags(appItem& item);
  // The files reserved for tracks whose encoder never opened them are removed.
  void dropPendingTrackFiles(uint64_t pathID);
  // Tells the user what the closed recording lost or why it ended.
  void tellRecordingEnd(uint64_t pathID, uint64_t encodePID, const std::string& fileName,
                        const std::string& fullFileName, bool known, uint64_t refusedFrames,
                        uint32_t refusedRate);

  appRecordingHost* m_host;
  std::vector<std::shared_ptr<appItem>> m_items;
  recordBin m_bin;
  zq_formattable m_formats;
  std::string m_outputFolder;
  std::unique_ptr<bufferManager> m_buffers;
  std::unique_ptr<appRecorder> m_recorder;
  std::atomic<bool> m_stopping{false};
  // Encoder failures not told yet, by encoder process.
  std::map<uint64_t, std::string> m_encoderFailures;
  // Paths whose recording the engine ended because the audio server went
  // (recorder message 11): told when their encoder has closed the file.
  std::set<uint64_t> m_serverLostPaths;
  // Paths whose stop waits for the audio-chunk thread, with the events kept behind it.
  std::map<uint32_t, std::deque<std::function<void()>>> m_pathsStopping;
  trackWatch m_tracks;
  double m_minTrackSeconds = kDefaultMinTrackSeconds;
  // Per path: the entries of track files sent to the encoder, not opened yet.
  std::map<uint64_t, std::deque<std::unique_ptr<fileItem>>> m_pendingTrackFiles;
  // Per path: the tags of the first file, queued after its parameters.
  std::map<uint64_t, trackTags> m_firstTrackTags;
  // Main-thread calls posted by the probe run only while this lives.
  std::shared_ptr<char> m_alive = std::make_shared<char>(0);
  // Last: its workers end before the bin and the host they report to.
  fileDurationProbe m_durationProbe{
      [this](const std::string& file, double seconds) { fileDurationDecoded(file, seconds); }};
};
