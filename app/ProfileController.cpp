/*
 * Connects the profile editor's widgets to a ProfileEditorModel. User input goes to the model
 * first, and showState then rewrites boxes, size fields, steppers and buttons from it, so one
 * change can affect other controls. Because showState also runs while the user types, it must
 * neither trigger the handlers again nor disturb the cursor. Saving goes through a nested Name
 * dialog that supplies the profile's name.
 */
#include "ProfileController.h"

#include "ComboStateView.h"
#include "DialogRunner.h"
#include "Name.h"
#include "ui_Profile.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>

using Box = ProfileEditorModel::Box;

ProfileController::ProfileController(zq_mediaprofileset* set, std::wstring* guid, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::Profile>()), m_model(set, guid) {
  m_ui->setupUi(this);
  // The array is indexed by Box, and connectControls and showState walk it from 0 to BoxCount, so
  // its entries must be filled before either runs.
  m_boxes[Box::Plan] = m_ui->m_plan;
  m_boxes[Box::VCodec] = m_ui->m_VCodec;
  m_boxes[Box::VBitrate] = m_ui->m_VBitrate;
  m_boxes[Box::VFrameRate] = m_ui->m_VFrameRate;
  m_boxes[Box::VFrameSize] = m_ui->m_VFrameSize;
  m_boxes[Box::VStandard] = m_ui->m_VStandard;
  m_boxes[Box::ACodec] = m_ui->m_ACodec;
  m_boxes[Box::ASampleRate] = m_ui->m_ASampleRate;
  m_boxes[Box::AChannel] = m_ui->m_AChannel;
  m_boxes[Box::ABitrate] = m_ui->m_ABitrate;
  // Steppers: the arrows only; the fields beside them show the numbers.
  for (QAbstractSpinBox* stepper : {m_ui->m_stepWidth, m_ui->m_stepHeight})
    if (QLineEdit* edit = stepper->findChild<QLineEdit*>()) edit->hide();
  // Signals are connected before the first fill; showState blocks those that setting a value would
  // raise.
  connectControls();
  awakeFromNib();
}

ProfileController::~ProfileController() = default;

void ProfileController::awakeFromNib() {
  if (!parentWidget()) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  // The data is loaded first, because both hasVideo() and showState read the model.
  m_model.fillData();
  // The sets of this product are audio only: no video controls for them.
  m_ui->groupVideo->setVisible(m_model.hasVideo());
  showState();
}

void ProfileController::connectControls() {
  for (int i = 0; i < ProfileEditorModel::BoxCount; ++i) {
    const Box box = static_cast<Box>(i);
    // Items the user picks (list, keys, wheel, Enter on a listed text).
    connect(m_boxes[i], &QComboBox::activated, this,
            [this, box](int index) { comboBoxSelectionDidChange(box, index); });
  }
  // Typed text: the profile box's stays as typed and inserts no item; the
  // bitrate is filtered. textEdited comes from the user only.
  for (QComboBox* editable : {m_ui->m_plan, m_ui->m_VBitrate}) {
    // Without this, Enter in an editable box would add the typed text to its list, which is meant
    // to mirror the model's items.
    editable->setInsertPolicy(QComboBox::NoInsert);
    // A completer could extend the text while it is being typed, and the model would then receive
    // words the user did not enter.
    editable->setCompleter(nullptr);
  }
  // setText does not emit textEdited, so showState can write into the field without calling this
  // handler again.
  connect(m_ui->m_plan->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    m_model.typeProfileName(wideFromQString(text));
    showState();
  });
  connect(m_ui->m_VBitrate->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    controlTextDidChange(ProfileEditorModel::VideoBitrate, text);
  });
  connect(m_ui->m_VWidth, &QLineEdit::textEdited, this, [this](const QString& text) {
    controlTextDidChange(ProfileEditorModel::WidthField, text);
  });
  connect(m_ui->m_VHeight, &QLineEdit::textEdited, this, [this](const QString& text) {
    controlTextDidChange(ProfileEditorModel::HeightField, text);
  });
  // valueChanged also fires when code calls setValue, unlike textEdited, which is why showState
  // blocks the steppers while it sets them.
  connect(m_ui->m_stepWidth, qOverload<int>(&QSpinBox::valueChanged), this,
          &ProfileController::cusWidthChange);
  connect(m_ui->m_stepHeight, qOverload<int>(&QSpinBox::valueChanged), this,
          &ProfileController::cusHeightChange);
  connect(m_ui->btnSave, &QAbstractButton::clicked, this, &ProfileController::save);
  connect(m_ui->btnRemove, &QAbstractButton::clicked, this, &ProfileController::remove);
  connect(m_ui->btnOK, &QAbstractButton::clicked, this, &ProfileController::ok);
  connect(m_ui->btnCancel, &QAbstractButton::clicked, this, &ProfileController::cancel);
}

void ProfileController::comboBoxSelectionDidChange(Box box, int index) {
  m_model.chooseItem(box, index);
  showState();
}

void ProfileController::controlTextDidChange(ProfileEditorModel::TextControl control,
                                             const QString& text) {
  // The model may keep something other than what was typed; showState then puts the model's text
  // back into the field.
  m_model.controlTextDidChange(control, wideFromQString(text));
  showState();
}

void ProfileController::cusWidthChange(int value) {
  m_model.cusWidthChange(value);
  showState();
}

void ProfileController::cusHeightChange(int value) {
  m_model.cusHeightChange(value);
  showState();
}

void ProfileController::ok() {
  m_model.ok();
  showState();
  // Ends the dialog last, after the model has handled OK and the controls show the outcome.
  done(QDialog::Accepted);
}

void ProfileController::cancel() { done(QDialog::Rejected); }

void ProfileController::reject() { cancel(); }

void ProfileController::closeEvent(QCloseEvent* event) {
  // Closing the window counts as Cancel. The test skips a close that arrives after done() has
  // hidden the dialog, which would turn an accepted result into a rejected one.
  if (isVisible()) cancel();
  event->accept();
}

void ProfileController::save() {
  Name panel(m_model.saveProposal(), this);
  // Points to a local dialog, so it is valid only during the modal run and is cleared before any
  // return.
  namePanel = &panel;
  const int code = earmark::runModal(panel);
  namePanel = nullptr;
  // Name ends with the stopped code for OK and for a closed window, so both go on to save under
  // the text in the field; Cancel and Escape leave here with the model unchanged.
  if (code != earmark::kModalStopped) return;
  std::wstring name;
  // The panel is hidden by now but still exists on the stack, so its text can be read.
  panel.customName(name);
  m_model.saveNamed(name);
  showState();
}

void ProfileController::remove() {
  m_model.remove();
  showState();
}

void ProfileController::showState() {
  for (int i = 0; i < ProfileEditorModel::BoxCount; ++i)
    showComboState(m_boxes[i], m_model.box(static_cast<Box>(i)));
  const bool custom = m_model.customSizeEnabled();
  // Pairs each size field with its stepper and model control, so width and height go through the
  // same steps below.
  struct {
    QLineEdit* field;
    QSpinBox* stepper;
    ProfileEditorModel::TextControl control;
  } sizes[] = {{m_ui->m_VWidth, m_ui->m_stepWidth, ProfileEditorModel::WidthField},
               {m_ui->m_VHeight, m_ui->m_stepHeight, ProfileEditorModel::HeightField}};
  for (auto& size : sizes) {
    const QString text = qstringFromWide(m_model.fieldText(size.control));
    // Rewriting an equal text would still move the cursor and drop the selection, so a field is
    // touched only when the model's text differs.
    if (size.field->text() != text) {
      const int cursor = size.field->cursorPosition();
      const QSignalBlocker block(size.field);
      size.field->setText(text);
      // setText puts the cursor at the end, so the old position is restored, limited to the new
      // length: a cursor at 5 in a text cut to 3 characters goes to 3.
      size.field->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
    }
    // Without the blocker, setValue would emit valueChanged, run cusWidthChange or
    // cusHeightChange, and enter showState again from inside this loop.
    const QSignalBlocker block(size.stepper);
    size.stepper->setValue(m_model.stepperValue(size.control));
    size.field->setEnabled(custom);
    size.stepper->setEnabled(custom);
  }
  // Both buttons are set last from the model, so they follow each edit, save or removal that ends
  // in this method.
  m_ui->btnSave->setEnabled(m_model.saveEnabled());
  m_ui->btnRemove->setEnabled(m_model.removeEnabled());
}
