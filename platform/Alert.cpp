/*
 * Routes alerts to one process-wide presenter slot, and falls back to the standard error stream
 * when it is empty.
 */
#include "Alert.h"

#include <cstdio>
#include <utility>

namespace earmark {
namespace {
// Built on first use, so a presenter can be installed even while other static objects are being
// initialised.
std::shared_ptr<AlertPresenter>& currentPresenter() {
  static std::shared_ptr<AlertPresenter> presenter;
  return presenter;
}
}  // namespace

int showAlert(const std::string& title, const std::string& text,
              const std::vector<std::string>& buttons) {
  AlertRequest request{title.empty() ? kAlertTitle : title, text, buttons};
  // The local copy keeps the presenter alive if the slot is replaced while the alert is showing.
  if (auto presenter = currentPresenter()) return presenter->present(request);
  std::fprintf(stderr, "alert: %s: %s\n", request.title.c_str(), text.c_str());
  // With no buttons there is no first one to press, hence -1.
  return buttons.empty() ? -1 : 0;
}

std::shared_ptr<AlertPresenter> setAlertPresenter(std::shared_ptr<AlertPresenter> presenter) {
  return std::exchange(currentPresenter(), std::move(presenter));
}

std::shared_ptr<AlertPresenter> alertPresenter() { return currentPresenter(); }

ScriptedAlertPresenter::ScriptedAlertPresenter(std::deque<int> answers)
    : m_answers(std::move(answers)) {}

int ScriptedAlertPresenter::present(const AlertRequest& request) {
  m_shown.push_back(request);
  if (m_answers.empty()) return request.buttons.empty() ? -1 : 0;
  int answer = m_answers.front();
  m_answers.pop_front();
  return answer;
}

}  // namespace earmark
