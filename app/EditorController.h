// The Editor tab: a file opened (by the panel or typed), its player, the clip
// table and the range slider's marks, and an edit run that writes the marked
// clips joined. The rules live in editor/; the state is in EditorState.h.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

class VideoInfo;
struct editRunEnd;
struct waveformPeaks;
struct EditorState;
namespace Ui {
class MainWindow;
}
namespace earmark {
class Movie;
}

class EditorController : public QObject {
  Q_OBJECT

 public:
  EditorController();
  ~EditorController() override;

  // The window's controls of the tab.
  void attach(Ui::MainWindow& ui) { m_ui = &ui; }

  // Start-up (connects the tab's signals) and shut-down.
  void initEditAudioTable();
  void clearAudioTable();
  // Actions of the tab.
  void edtBtnClickInput();
  void edtSaveOut();
  void edtOpenOut();
  void edtPlay();
  void edtPause();
  void edtStop();
  void edtPlayClip();
  void edtStart();
  void edtEnd();
  void edtTrimClip();
  void edtDel();
  void edtAdd();
  void edtRun();
  // The input field's text changed by typing: probed once typing pauses.
  void controlTextDidChange();
  void inputValidFile(bool valid);
  // True when the file was opened.
  bool updateInputFile(const std::string& path, bool manual);
  // A file handed from outside the window (the command line, the bus): opened
  // without any alert; "" when it was, else why not.
  std::string openFromOutside(const std::string& absolutePath);
  void updateEditPlayer(int status);
  void installEditTimer();
  void uninstallEditTimer();
  void updateEditState();
  void edtClickStart(bool start);
  void sliderCut(int edited);
  void dicSelections();
  void setEdtTable(bool on);
  void movieTimeDidChange();
  // The player's stream failed (the audio server went): playing stops, the
  // user is told once, the file stays loaded; and when the server is back.
  void moviePlaybackFailed(const std::string& reason);
  void moviePlayableAgain();
  void tableViewSelectionDidChange();
  bool prepareRun();
  std::string curWorkingDir() const;
  void setProgress(int percent);
  void RunError(const std::string& text);
  // The movie the slider moves; null when nothing is loaded or playable.
  earmark::Movie* currentPlayingMovie() const;
  EditorState& editorState() const { return *m_edt; }

 private:
  void reloadClipTable();
  void showTime(int64_t ms);
  void probeTypedPath();
  void typedPathProbed(uint64_t generation, const std::string& path,
                       std::unique_ptr<VideoInfo> probe);
  bool openProbedFile(const std::string& path, std::unique_ptr<VideoInfo> probe, bool manual);
  void waveformArrived(uint64_t generation, waveformPeaks peaks);
  void showRunState();
  void postRun(const editRunEnd& end);
  friend class EditRunListener;

  Ui::MainWindow* m_ui = nullptr;
  std::unique_ptr<EditorState> m_edt;
};
