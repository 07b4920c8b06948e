// Open and save panels. The Qt backend shows a QFileDialog; tests install an
// answerer that sees the request and returns the paths instead.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace earmark {

enum class PanelKind { Open, Save };

struct PanelRequest {
  PanelKind kind = PanelKind::Open;
  std::string title;
  std::string prompt;              // label of the accept button; empty: the toolkit's own
  std::string directory;           // folder shown first; empty: the toolkit's choice
  std::string fileName;            // save panel: the proposed name
  bool chooseFiles = true;         // open panel
  bool chooseDirectories = false;  // open panel
  bool createDirectories = true;
  bool multiple = false;                 // open panel
  std::vector<std::string> nameFilters;  // e.g. "Audio (*.wav *.mp3)"
};

// The chosen paths, empty when the panel was cancelled.
using PanelAnswerer = std::function<std::vector<std::string>(const PanelRequest&)>;

// Runs an open panel modally.
std::vector<std::string> runOpenPanel(PanelRequest request);
// Runs a save panel modally; the chosen path, or empty when cancelled.
std::string runSavePanel(PanelRequest request);

// Installs an answerer in place of the dialogs (null restores them); returns the previous one.
PanelAnswerer setPanelAnswerer(PanelAnswerer answerer);
// The installed answerer, or null.
PanelAnswerer panelAnswerer();

}  // namespace earmark
