/*
 * Passes a file, folder or address to the desktop, together with the message for the case that
 * nothing answers. Each row of kHandOffs ties a kind to its opener and its text; handOff words the
 * failure first, because the openers take it as an argument.
 */
#include "DesktopHandOff.h"

#include "MessageText.h"
#include "Tool.h"
#include "Workspace.h"

namespace {

enum class Opener { Reveal, Open, Url };

struct HandOffText {
  HandOffKind kind;
  Opener opener;
  const char* key;
  const char* fallback;  // %@: the target
};

const HandOffText kHandOffs[] = {
    {HandOffKind::HelpPage, Opener::Open, "OpenHelpErr",
     "The help page [%@] could not be opened: no web browser answered."},
    {HandOffKind::WebPage, Opener::Url, "OpenWebErr",
     "The web page [%@] could not be opened: no web browser answered."},
    {HandOffKind::Mail, Opener::Url, "OpenMailErr", "No mail program could be started for [%@]."},
    {HandOffKind::RevealFile, Opener::Reveal, "RevealErr",
     "[%@] could not be shown: no file manager answered."},
    {HandOffKind::OpenFolder, Opener::Open, "OpenFolderErr",
     "The folder [%@] could not be opened: no file manager answered."},
    {HandOffKind::PlayFile, Opener::Open, "PlayErr",
     "[%@] could not be played: no program for it answered."},
};

const HandOffText& entryOf(HandOffKind kind) {
  for (const HandOffText& t : kHandOffs)
    if (t.kind == kind) return t;
  // A kind without a row is treated as the first one, the help page, so a new kind needs its own
  // row.
  return kHandOffs[0];
}

}  // namespace

std::string handOffFailureText(HandOffKind kind, const std::string& target) {
  const HandOffText& t = entryOf(kind);
  return formatWithText(Tool::getString(t.key, t.fallback, "status"), target);
}

bool handOff(HandOffKind kind, const std::string& target) {
  const std::string failure = handOffFailureText(kind, target);
  switch (entryOf(kind).opener) {
    case Opener::Reveal:
      return earmark::revealInFileManager(target, failure);
    case Opener::Open:
      return earmark::openWithDefaultApplication(target, failure);
    case Opener::Url:
      return earmark::openURL(target, failure);
  }
  // Reached only if an opener has no case above; a new one must be added to the switch or its
  // hand-offs report failure.
  return false;
}
