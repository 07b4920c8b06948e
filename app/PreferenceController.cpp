/*
 * Binds two combo boxes, an information text and the editor button to an OutputFormatModel.
 * Handlers change the model and then call showState, which rewrites the widgets from it, so the
 * widgets hold no state of their own. chooseFormat wraps one modal run and copies the result out
 * only after OK. The profile editor opened by advancePanel works on a set and a GUID handed out by
 * the same model.
 */
#include "PreferenceController.h"

#include "ComboStateView.h"
#include "DialogRunner.h"
#include "ProfileController.h"
#include "ui_Preferences.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

using Box = OutputFormatModel::Box;

bool PreferenceController::chooseFormat(const zq_formattable* profiles, std::wstring& format,
                                        std::wstring& guid, QWidget* parent) {
  PreferenceController window(profiles, format, guid, parent);
  // Ok() is what ends the session with 1; any other code returns before the caller's strings are
  // touched.
  if (earmark::runModal(window) != 1) return false;
  format = window.format();
  guid = window.guid();
  return true;
}

PreferenceController::PreferenceController(const zq_formattable* profiles,
                                           const std::wstring& format, const std::wstring& guid,
                                           QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::Preferences>()), m_model(profiles, format, guid) {
  m_ui->setupUi(this);
  m_ui->m_format->setWillPopUp([this] { comboBoxWillPopUp(Box::Format); });
  m_ui->m_plan->setWillPopUp([this] { comboBoxWillPopUp(Box::Plan); });
  // activated is emitted for the user's choices and not for changes made by code, so showState can
  // set the current item without coming back here.
  connect(m_ui->m_format, &QComboBox::activated, this,
          [this](int index) { comboBoxSelectionDidChange(Box::Format, index); });
  connect(m_ui->m_plan, &QComboBox::activated, this,
          [this](int index) { comboBoxSelectionDidChange(Box::Plan, index); });
  connect(m_ui->btnAdvance, &QAbstractButton::clicked, this, &PreferenceController::advancePanel);
  connect(m_ui->btnOK, &QAbstractButton::clicked, this, &PreferenceController::Ok);
  connect(m_ui->btnCancel, &QAbstractButton::clicked, this, &PreferenceController::Cancel);
  awakeFromNib();
}

// Defined here because the unique_ptr members need the complete types of the form and the profile
// editor, which the header only declares.
PreferenceController::~PreferenceController() = default;

void PreferenceController::awakeFromNib() {
  // Without a parent there is no window to be placed over, so the dialog is centred on the primary
  // screen. The frame geometry is used so that the title bar counts towards the centre.
  if (!parentWidget()) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  // The model has to be set up before showState reads lists, selection and information from it.
  m_model.awakeFromNib();
  showState();
}

void PreferenceController::comboBoxWillPopUp(Box box) {
  // Runs just before the list opens, so the model can bring its items up to date and the popup
  // shows them.
  m_model.comboBoxWillPopUp(box);
  showState();
}

void PreferenceController::comboBoxSelectionDidChange(Box box, int index) {
  m_model.chooseItem(box, index);
  showState();
}

void PreferenceController::advancePanel() {
  zq_mediaprofileset* set = m_model.profileEditorSet();
  if (!set) return;
  if (!profileController)
    profileController = std::make_unique<ProfileController>(set, m_model.profileEditorGuid(), this);
  // Blocks until the editor closes. The model is told next, before showState, so that the boxes
  // are filled from its state after the edits.
  earmark::runModal(*profileController);
  m_model.profileEditorClosed();
  showState();
  // Drops the editor, so the next opening builds a new one from the set and GUID current at that
  // time. The editor is also a child of this window, but deleting it here removes it from the
  // parent's children, so it is not deleted twice.
  profileController.reset();
}

void PreferenceController::Ok() { done(1); }

void PreferenceController::Cancel() { done(0); }

// Escape reaches a QDialog through reject(), so it ends with the same code as the Cancel button.
void PreferenceController::reject() { Cancel(); }

void PreferenceController::closeEvent(QCloseEvent* event) {
  // A visible window means no button has ended the session yet; after done() has hidden it, the
  // code already set must stand.
  if (isVisible()) done(earmark::kModalStopped);
  event->accept();
}

void PreferenceController::showState() {
  for (Box box : {Box::Format, Box::Plan}) {
    ComboState state;
    for (int i = 0; i < m_model.numberOfItemsInComboBox(box); ++i)
      state.items.push_back(m_model.objectValueForItemAtIndex(box, i));
    state.current = m_model.current(box);
    // A box without items is disabled, so there is no empty list to open.
    state.enabled = !state.items.empty();
    showComboState(box == Box::Format ? m_ui->m_format : m_ui->m_plan, state);
  }
  QString info = qstringFromWide(m_model.info());
  while (info.endsWith('\n')) info.chop(1);
  // Trailing line breaks are gone by now, while inner ones stay: "A\nB\n\n" is shown as "A\nB".
  m_ui->m_info->setText(info);
  // Same condition as the early return in advancePanel, so the button is enabled only when there
  // is a set to edit.
  m_ui->btnAdvance->setEnabled(m_model.profileEditorSet() != nullptr);
}
