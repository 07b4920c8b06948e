// The editor tab's state inside its controller: the loaded file, its
// player, the clips and marks, the run of an edit and the waveform job.
#pragma once

#include "Movie.h"
#include "MyAudioType.h"
#include "VideoInfo.h"
#include "editRun.h"
#include "editorClips.h"
#include "waveform.h"

#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

class EditorController;

// Hands the run's reports to the controller's methods of the same names
// (EditorController.cpp).
class EditRunListener : public editRunListener {
 public:
  explicit EditRunListener(EditorController* owner) : m_owner(owner) {}
  void setProgress(int percent) override;
  void RunError(const std::string& text) override;
  void postRun(const editRunEnd& end) override;

 private:
  EditorController* m_owner;
};

struct EditorState {
  explicit EditorState(EditorController* owner, editRun::Poster poster)
      : listener(owner), run(poster, &listener) {}
  ~EditorState() {
    if (m_file) std::fclose(m_file);
    if (probeThread.joinable()) probeThread.join();
  }

  // Player status: 0 nothing playable, 1 ready, 2 playing, 3 playing marked
  // clips, 4 paused, 5 ended.
  int m_playerStatus = 0;
  editorClips clips;
  std::unique_ptr<VideoInfo> m_pVideoInfo;
  std::unique_ptr<earmark::Movie> movie;
  std::FILE* m_file = nullptr;  // the loaded file, held open for reading
  std::string m_strDuration;
  QTimer* m_EditTimer = nullptr;
  MyAudioType m_myAudioType;

  // The run (see editRun.h for its lifetime rules).
  std::string m_mulsrcXml;
  std::string m_edtOutFile, m_edtFormat, m_edtBitrate, m_edtExtName;
  bool m_bSucceedTrim = true;
  EditRunListener listener;
  editRun run;

  // The waveform of the loaded file; results of an earlier generation are dropped.
  waveformWorker waveform;

  // Typed paths: probed on a worker once typing has paused.
  QTimer* typingTimer = nullptr;
  std::thread probeThread;
  uint64_t probeGeneration = 0;
};
