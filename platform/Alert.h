// Modal alerts: one call shows a message with a row of buttons and returns the
// index of the button the user pressed. The window shell installs the
// implementation that draws the panel; tests install a scripted answerer.
//
// Thread rules: alerts are shown from the main thread only. Installing an
// implementation is not synchronised with showing one; do it at start-up or
// in a test's set-up.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace earmark {

struct AlertRequest {
  std::string title;
  std::string text;
  std::vector<std::string> buttons;  // first is the default button
};

class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  // Returns the index of the pressed button in request.buttons, or -1 when the
  // alert could not be shown.
  virtual int present(const AlertRequest& request) = 0;
};

// The title of an alert that brings none of its own: the product's name.
inline constexpr char kAlertTitle[] = "Earmark";

// Shows an alert through the current presenter, titled kAlertTitle when
// `title` is empty. Without a presenter the alert is written to the standard
// error stream and the first button counts as pressed.
int showAlert(const std::string& title, const std::string& text,
              const std::vector<std::string>& buttons);

// Makes `presenter` the current implementation and returns the previous one.
std::shared_ptr<AlertPresenter> setAlertPresenter(std::shared_ptr<AlertPresenter> presenter);
std::shared_ptr<AlertPresenter> alertPresenter();

// Answers alerts from a script of button indices, in order, and records every
// request it was shown. When the script runs out it presses the first button.
class ScriptedAlertPresenter : public AlertPresenter {
 public:
  explicit ScriptedAlertPresenter(std::deque<int> answers = {});
  int present(const AlertRequest& request) override;
  const std::vector<AlertRequest>& shown() const { return m_shown; }
  void addAnswer(int index) { m_answers.push_back(index); }

 private:
  std::deque<int> m_answers;
  std::vector<AlertRequest> m_shown;
};

// Installs a presenter for the lifetime of the guard and restores the previous
// one afterwards.
class ScopedAlertPresenter {
 public:
  explicit ScopedAlertPresenter(std::shared_ptr<AlertPresenter> presenter)
      : m_previous(setAlertPresenter(std::move(presenter))) {}
  ~ScopedAlertPresenter() { setAlertPresenter(std::move(m_previous)); }
  ScopedAlertPresenter(const ScopedAlertPresenter&) = delete;
  ScopedAlertPresenter& operator=(const ScopedAlertPresenter&) = delete;

 private:
  std::shared_ptr<AlertPresenter> m_previous;
};

}  // namespace earmark
