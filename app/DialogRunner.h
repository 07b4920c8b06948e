// Runs the nested modal windows (output format window -> profile editor ->
// name dialog). Tests install a script whose answers stand in for the user:
// each run takes the next answer, which gets the shown dialog and drives it
// (sets texts, clicks its buttons, which may start the next run).
#pragma once

#include <QDialog>

#include <deque>
#include <functional>

namespace earmark {

// The codes a modal session ends with when it is stopped or aborted.
constexpr int kModalStopped = -1000;
constexpr int kModalAborted = -1001;

// Runs `dialog` modally and returns the code it ended with.
int runModal(QDialog& dialog);

using DialogAnswer = std::function<void(QDialog&)>;

// Installs a script for its lifetime (one at a time). A run beyond the script's end is
// rejected at once (and counted), so a test never waits for a user.
class ScopedDialogScript {
 public:
  explicit ScopedDialogScript(std::deque<DialogAnswer> answers);
  ~ScopedDialogScript();
  ScopedDialogScript(const ScopedDialogScript&) = delete;
  ScopedDialogScript& operator=(const ScopedDialogScript&) = delete;

  size_t remaining() const;
  int unanswered() const;
};

}  // namespace earmark
