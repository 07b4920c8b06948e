/*
 * Runs a dialog through Qt's exec() or, while a script is installed, shows it without a nested
 * event loop and lets the next answer drive it. The script is one global that nested runs share.
 */
#include "DialogRunner.h"

#include <cstdio>
#include <memory>

namespace earmark {
namespace {

struct Script {
  std::deque<DialogAnswer> answers;
  int unanswered = 0;
};
std::unique_ptr<Script> g_script;

}  // namespace

int runModal(QDialog& dialog) {
  if (!g_script) return dialog.exec();
  dialog.setResult(0);
  dialog.show();
  if (g_script->answers.empty()) {
    ++g_script->unanswered;
    std::fprintf(stderr, "dialog script: no answer for \"%s\"\n", qPrintable(dialog.objectName()));
    dialog.reject();
  } else {
    DialogAnswer answer = std::move(g_script->answers.front());
    // Removed before the call, because the answer may open another dialog, whose run must find its
    // own answer in front.
    g_script->answers.pop_front();
    answer(dialog);
  }
  if (dialog.isVisible()) dialog.hide();
  return dialog.result();
}

ScopedDialogScript::ScopedDialogScript(std::deque<DialogAnswer> answers) {
  g_script = std::make_unique<Script>();
  g_script->answers = std::move(answers);
}

ScopedDialogScript::~ScopedDialogScript() { g_script.reset(); }

size_t ScopedDialogScript::remaining() const { return g_script ? g_script->answers.size() : 0; }

int ScopedDialogScript::unanswered() const { return g_script ? g_script->unanswered : 0; }

}  // namespace earmark
