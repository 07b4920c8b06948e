// The row actions of the application list: load, record and pause, stop,
// mute, remove-silence and the format window.
#include "ApplicationsController.h"

#include "Alert.h"
#include "JxAudioEngine.h"
#include "MessageText.h"
#include "PreferenceLink.h"
#include "Tool.h"
#include "engineService.h"
#include "ui_MainWindow.h"

#include <QMainWindow>

#include <set>

// ---- Row actions ----------------------------------------------------------------

bool ApplicationsController::engineAnswered() {
  // Set on the main thread once the engine's start has succeeded and cleared again by the
  // teardown, so the row actions refuse on both sides of that span.
  if (m_bServiceStarted) return true;
  alert(
      Tool::getMessage("Application recording is not ready: the audio server has not answered "
                       "yet."));
  return false;
}

void ApplicationsController::clickLoad() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item || !item->m_bContainer || item->m_bOtherApps) return;  // it has no program
  if (!engineAnswered()) return;
  // Zero means the engine has no path for the item; nothing on the row has been changed by then.
  const uint32_t path = enginePathOf(*item, true);
  if (path == 0) {
    earmark::showAlert("", Tool::getMessage("Failed to load"), buttonTitles({"OK"}));
    return;
  }
  // The item gets its path and the core its binding before the load call, so the row can already
  // be found by path when the engine begins.
  item->m_pathID = path;
  m_core.bindPath(path, item);
  if (JxAudioRecordItemApp_LoadClientApp(path) != 0)
    earmark::showAlert("", Tool::getMessage("Failed to load"), buttonTitles({"OK"}));
}

// One button with three outcomes, chosen by the row's status: a paused row resumes, a recording
// one pauses, and any other tries to start. Pause and resume act on the item and the core and make
// no engine call here; a start goes through the checks below and ends in an engine request.
void ApplicationsController::clickRecord_Pause() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item || !item->m_bContainer || !item->m_bEnablePP) return;
  if (item->m_itemStatus == kStatusPaused) {
    item->m_activity.resumed(recordingActivity::now());
    // Only the pause bit is cleared; the other status bits keep their values.
    item->setStatusBits(item->statusBits() & ~kItemPaused);
    item->handleItemStatusEx(kStatusRecording, std::nullopt);
    m_core.updateRecordStatus(item->m_pathID, 0, 0);
    return;
  }
  if (item->m_itemStatus == kStatusRecording) {
    item->m_activity.paused(recordingActivity::now());
    item->setStatusBits(item->statusBits() | kItemPaused);
    item->handleItemStatusEx(kStatusPaused, std::nullopt);
    // What the send thread holds for the path goes to the encoder now.
    m_core.flushPath(item->m_pathID);
    m_core.updateRecordStatus(item->m_pathID, 0, 0);
    return;
  }
  // The item's previous encoder is still finishing its file.
  if (item->encoderStatus() != kEncoderNone) return;
  if (!engineAnswered()) return;
  // Live encoders count, those still finishing after their stop too.
  if (m_core.liveRecordingCount() >= appRecordingCore::kMaxRecordings) {
    const std::string text =
        formatWithText(Tool::getMessage("The Max value for application recording is %@."),
                       std::to_string(appRecordingCore::kMaxRecordings));
    earmark::showAlert("", text, buttonTitles({"OK"}));
    return;
  }
  // Taken from the tab's text field, else the stored file, else the default, so a folder typed
  // just now applies to this recording.
  const std::string folder = getAppOutAudioPath();
  if (!Tool::isFolderExist(folder, true)) return;
  m_core.setOutputFolder(folder);
  m_ui->m_btnAppExplore->setEnabled(true);
  const uint32_t path = enginePathOf(*item, true);
  if (path == 0) {
    earmark::showAlert(
        "",
        formatWithText(
            Tool::getMessage("[%@] cannot be recorded: the engine does not know its program."),
            item->m_name),
        buttonTitles({"OK"}));
    return;
  }
  item->m_pathID = path;
  m_core.bindPath(path, item);
  // Sent before the start, so the seconds chosen on the row are known for the path when its
  // recording begins.
  JxAudioRecordItemApp_SetRecordProcessPreRoll(path, item->m_lastSeconds);
  // State of the row's previous recording is reset before the start; otherwise the new one would
  // begin with old process ids or a stop already marked.
  item->m_recordPID = 0;
  item->m_encodePID = 0;
  item->m_bStopPending = false;
  item->m_bStopAsked = false;
  {
    // The lock covers just these two fields, and its block closes before the engine is called, so
    // it is not held during the start.
    std::lock_guard<std::mutex> guard(item->m_lock);
    item->m_itemStatusEx &= ~kItemPaused;
    item->m_bLaunchBlocked = false;
  }
  // The row's status is not set here, so the click itself does not make the row count as
  // recording.
  JxAudioRecordItemApp_StartRecordApp(path);
}

void ApplicationsController::clickStop() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item) return;
  item->setStatusBits(item->statusBits() & ~kItemPaused);
  if (item->m_bContainer) {
    if (item->m_itemStatus != kStatusRecording && item->m_itemStatus != kStatusPaused) return;
    // While this is false clickRecord_Pause returns at its first check, so the row can be neither
    // paused nor started again during the stop.
    item->m_bEnablePP = false;
    JxAudioRecordItemApp_StopRecordApp(uint32_t(item->m_pathID));
  } else {
    // A stream row is stopped by path and stream id together, since its path may be shared with
    // the application's row.
    JxAudioRecordItemApp_StopRecordIoProcEx(uint32_t(item->m_pathID), item->m_procID);
  }
  reloadAppList();
}

void ApplicationsController::stopAllRecordings() {
  std::set<uint64_t> stopped;
  // Applications go first, because stopping one covers the streams on its path. With an
  // application recording on path 7 and streams recording on 7 and 9, the first pass stops 7 and
  // the second stops just the stream on 9.
  for (const bool containers : {true, false})
    for (const std::shared_ptr<appItem>& item : m_core.appItems()) {
      // A path of 0 means the engine has nothing to stop for this row.
      if (item->m_bContainer != containers || !item->m_pathID) continue;
      if (item->m_itemStatus != kStatusRecording && item->m_itemStatus != kStatusPaused) continue;
      item->setStatusBits(item->statusBits() & ~kItemPaused);
      if (containers) {
        item->m_bEnablePP = false;
        JxAudioRecordItemApp_StopRecordApp(uint32_t(item->m_pathID));
        stopped.insert(item->m_pathID);
      } else if (!stopped.count(item->m_pathID)) {
        // A stream recorded without its application's row.
        JxAudioRecordItemApp_StopRecordIoProcEx(uint32_t(item->m_pathID), item->m_procID);
      }
    }
  reloadAppList();
}

void ApplicationsController::clickMute() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item || !item->m_bContainer) return;
  // An unloaded row is set to unmuted rather than toggled, and the engine is not told.
  if (item->m_itemStatus == kStatusUnloaded) {
    item->m_bMuteRecord = false;
    reloadAppList();
    return;
  }
  item->m_bMuteRecord = !item->m_bMuteRecord;
  // Without a path the choice stays on the item alone.
  if (item->m_pathID)
    JxAudioRecordItemApp_SetRecordProcessMute(uint32_t(item->m_pathID), item->m_bMuteRecord);
  reloadAppList();
}

void ApplicationsController::clickClearZero() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item) return;
  // The engine's switch has the opposite sense: turning this flag on sends false below, turning it
  // off sends true.
  item->m_bDeleteBackVoice = !item->m_bDeleteBackVoice;
  // A recording takes the change at once; a later one gets it when capture starts.
  const uint32_t path = uint32_t(item->m_pathID);
  if (path != 0 && item->m_bContainer)
    JxAudioRecordItemApp_SetRecordProcessBackZero(path, !item->m_bDeleteBackVoice);
  else if (path != 0)
    JxAudioRecordItemApp_SetRecordIoProcBackZero(path, item->m_procID, !item->m_bDeleteBackVoice);
  m_core.updatePlayerPause(*item);
  reloadAppList();
}

void ApplicationsController::clickOneFilePerTrack() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item) return;
  // A recording follows its tracks from the next one on.
  item->m_bOneFilePerTrack = !item->m_bOneFilePerTrack;
  // The core is told after the flag has changed, so it works from the new value; the engine gets
  // no call for this option.
  m_core.updatePlayerPause(*item);
  reloadAppList();
}

void ApplicationsController::clickAdvance() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item || !item->m_bContainer) return;
  // The format cannot be changed while a recording is running or paused.
  if (item->m_itemStatus == kStatusRecording || item->m_itemStatus == kStatusPaused) return;
  // The window edits copies, so a cancel leaves the item's format and profile as they were, and a
  // choice replaces both together.
  std::string format = item->m_itemFormat, guid = item->m_strGuid;
  const bool chosen = chooseOutputFormat(m_core.formats(), format, guid, m_mainWnd);
  if (chosen) {
    item->m_itemFormat = format;
    item->m_strGuid = guid;
  }
  // Runs after a cancel too: it loads the format table again and rebuilds the display lists before
  // the rows are refreshed.
  initAdvance();
  reloadAppList();
}
