// One application of the application list: which program, how it is recorded
// (format, profile, mute, remove-silence) and where it stands (engine path,
// status bits, encoder). The picture of its icon is loaded by the window; the
// model keeps the icon's file path.
//
// Threads: m_lock guards m_itemStatusEx, m_encoderStatus and m_bLaunchBlocked,
// which engine threads and the audio-chunk thread read (the chunk thread
// claims the encoder launch under it); the refused-audio counters are atomic;
// every other field is the main thread's.
#pragma once

#include "PropertyList.h"
#include "recordingActivity.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class fileItem;

// Status bits (m_itemStatusEx).
enum : uint32_t {
  kItemLoaded = 0x01,
  kItemPlaying = 0x02,
  kItemRecording = 0x04,
  kItemPaused = 0x08,
  kItemEnded = 0x10,
  kItemExtraStream = 0x80,
};

// Status values (m_itemStatus).
enum : int {
  kStatusUnloaded = 0,
  kStatusLaunched = 1,
  kStatusRecording = 2,
  kStatusPaused = 3,
  kStatusStopped = 4,
};

// m_encoderStatus.
enum : int {
  kEncoderNone = 0,      // the next chunk of a recording claims the item
  kEncoderClaimed = 1,   // a launch was asked for and runs (or waits) on the main thread
  kEncoderLaunched = 2,  // an encoder process runs for the item
};

// What an application path names: its display name, icon file and program.
struct appBundle {
  std::string name;      // desktop entry's Name, else the program's base name; never holds "/"
  std::string iconName;  // file of the icon; empty: the generic one
  std::string program;   // the program that runs
};

class appItem {
 public:
  appItem(const std::string& bundlePath, const std::string& format, const std::string& guid);

  // Status value and, when the rules give one, the status text.
  void handleItemStatusEx(int status, const std::optional<std::string>& text);

  // m_outFile <- folder + name; without a name recordingFileName of m_name,
  // the time and m_strExtName.
  void setOutFileName(const std::string& folder, const std::string& name,
                      std::time_t now = std::time(nullptr));

  uint32_t statusBits() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_itemStatusEx;
  }
  void setStatusBits(uint32_t bits) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_itemStatusEx = bits;
  }
  int encoderStatus() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_encoderStatus;
  }
  void setEncoderStatus(int status) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_encoderStatus = status;
  }

  // The row of everything else: what plays that no application of the list
  // plays; it has no bundle path and no program.
  static std::unique_ptr<appItem> otherApplications(const std::string& format,
                                                    const std::string& guid);

  // Archive: six values, the seconds from before Record, and "one file per
  // track" when it is on. An application's bundle path or, for the row of
  // everything else, its mark; then format, GUID, mute, remove-silence and mix-all.
  PlistValue encodeWithCoder() const;
  // Null when the dictionary has neither a bundle path nor the mark.
  static std::unique_ptr<appItem> initWithCoder(const PlistValue& dict);

  std::string m_iconName;
  std::string m_name;
  std::string m_bundlePath;
  std::string m_status;  // the "Status" table's text of the row's status
  std::string m_outFile;
  std::string m_itemFormat = "mp3";
  std::string m_strExtName;
  std::string m_strGuid;
  int m_recordID = 0;
  uint64_t m_recordPID = 0;
  uint64_t m_encodePID = 0;
  bool m_bShowPlay = true;
  bool m_bEnablePP = true;
  bool m_bEnableStop = false;
  int m_itemStatus = kStatusUnloaded;
  bool m_bContainer = true;
  uint64_t m_pathID = 0;
  uint64_t m_mainPID = 0, m_procID = 0;
  bool m_bMuteRecord = false;
  bool m_bDeleteBackVoice = false;
  bool m_bMixAll = false;
  // Each track the application's player announces gets a file of its own.
  bool m_bOneFilePerTrack = false;
  // Its player reports Paused: with silence removal on, the recording leaves
  // the pause out (read by the engine's audio callback).
  std::atomic<bool> m_bPlayerPaused{false};
  // "Include the last N seconds": a recording starts this long before Record
  // (0 to kMaxLastSeconds).
  uint32_t m_lastSeconds = 0;
  static constexpr uint32_t kMaxLastSeconds = 30;
  std::string m_detail = "title";
  bool m_bOtherApps = false;  // the row of everything else
  // The level, time and quiet of its recording (fed on the audio-chunk thread).
  recordingActivity m_activity;
  // A stop that came before the encoder reported "opened": set its stop flag when it does.
  bool m_bStopPending = false;
  // The stop of the current recording was asked for (a close before that is a failure).
  bool m_bStopAsked = false;
  std::mutex m_lock;
  uint32_t m_itemStatusEx = 0;
  int m_encoderStatus = kEncoderNone;
  // The path's format has no usable profile or its file cannot be made: the
  // audio-chunk thread claims no launch until Record is pressed again.
  bool m_bLaunchBlocked = false;
  // Audio of the current recording that its path's queue refused (the
  // budget was full), in frames at the capture's rate: lost, and told at
  // the recording's end. Counted on the audio-chunk thread, taken on the
  // main thread.
  std::atomic<uint64_t> m_refusedFrames{0};
  std::atomic<uint32_t> m_refusedRate{0};
};

// Archive keys of an item.
namespace appItemKeys {
constexpr const char* kBundlePath = "appItem_bundlePath";
constexpr const char* kFormat = "appItem_formatNamePath";
constexpr const char* kGuid = "appItem_guidName";
constexpr const char* kMute = "muteRecord";
constexpr const char* kRemoveSilence = "rmEmptyVoice";
constexpr const char* kMixAll = "mixAll";
// True on the row of everything else, which stores no bundle path. Absent (as
// in every list before it): the item is the application of its bundle path.
// A reader that knows no such row skips the entry, as one without a path.
constexpr const char* kOtherApps = "appItem_otherApplications";
// Absent: off (lists written before the option).
constexpr const char* kOneFilePerTrack = "oneFilePerTrack";
// Added after the first six, written only when set: absent (as in a list
// written before it) is 0.
constexpr const char* kLastSeconds = "includeLastSeconds";
}  // namespace appItemKeys

// The record-bin entry of a recording that starts: sets the item's
// m_strExtName and m_outFile and names the file from its own creation time.
std::unique_ptr<fileItem> createFileItem(appItem& item, const std::string& extName,
                                         const std::string& folder,
                                         std::time_t now = std::time(nullptr));
// Claims the item for one encoder launch: true once until the claim is released.
bool canEncode(appItem& item);
