// QFileDialog backend of the panels.
#include "Panels.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace earmark {
namespace {

QStringList toQt(const std::vector<std::string>& list) {
  QStringList out;
  for (const auto& s : list) out << QString::fromStdString(s);
  return out;
}

// Applies the request before exec(), which blocks until the user answers. A cancelled dialog
// returns the empty list.
std::vector<std::string> runDialog(const PanelRequest& request) {
  QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                     QString::fromStdString(request.directory));
  // ReadOnly keeps the dialog from changing the file system, folder creation included, hence the
  // negation.
  dialog.setOption(QFileDialog::ReadOnly, !request.createDirectories);
  if (!request.prompt.empty())
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
  if (!request.nameFilters.empty()) dialog.setNameFilters(toQt(request.nameFilters));
  if (request.kind == PanelKind::Save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, which a proposed new file needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.fileName.empty()) dialog.selectFile(QString::fromStdString(request.fileName));
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Folder mode needs chooseDirectories without chooseFiles; when both are set the file branch
    // applies. `multiple` counts only there, so folder mode ignores it.
    if (request.chooseDirectories && !request.chooseFiles) {
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
      dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
  }
  std::vector<std::string> out;
  if (dialog.exec() != QDialog::Accepted) return out;
  for (const QString& f : dialog.selectedFiles()) out.push_back(f.toStdString());
  return out;
}

std::vector<std::string> answer(const PanelRequest& request) {
  // The installed answerer goes first, and no dialog is built when there is one.
  if (PanelAnswerer scripted = panelAnswerer()) return scripted(request);
  return runDialog(request);
}

}  // namespace

std::vector<std::string> runOpenPanel(PanelRequest request) {
  // Overwrites whatever kind the caller left, since runDialog and answerers branch on it.
  request.kind = PanelKind::Open;
  return answer(request);
}

std::string runSavePanel(PanelRequest request) {
  request.kind = PanelKind::Save;
  std::vector<std::string> paths = answer(request);
  // Only the first path counts, even if an answerer returns several.
  return paths.empty() ? std::string() : paths.front();
}

}  // namespace earmark
