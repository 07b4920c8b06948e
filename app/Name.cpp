/*
 * Asks for a profile name and reports through the modal code, after which the caller reads the
 * text with customName. OK and closing the window both end with the stopped code, so only bSave
 * tells them apart.
 */
#include "Name.h"

#include "ComboStateView.h"
#include "DialogRunner.h"
#include "ProfileController.h"
#include "ProfileEditorModel.h"
#include "ui_newProfile.h"

#include <QCloseEvent>

Name::Name(const std::wstring& proposed, ProfileController* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::newProfile>()),
      name(proposed),
      parentControl(parent) {
  m_ui->setupUi(this);
  connect(m_ui->btnOK, &QAbstractButton::clicked, this, &Name::ok);
  connect(m_ui->btnCancel, &QAbstractButton::clicked, this, &Name::cancel);
  awakeFromNib();
}

Name::~Name() = default;

void Name::awakeFromNib() { showName(name); }

void Name::showName(const std::wstring& proposed) {
  // Clears an earlier OK, so IsSave() is true only after ok() has run for this proposal.
  bSave = false;
  name = ProfileEditorModel::nameToShow(proposed);
  m_ui->textName->setText(qstringFromWide(name));
  m_ui->textName->selectAll();
}

void Name::ok() {
  bSave = true;
  done(earmark::kModalStopped);
}

void Name::cancel() {
  bSave = false;
  done(earmark::kModalAborted);
}

void Name::reject() { cancel(); }

void Name::closeEvent(QCloseEvent* event) {
  // done() hides the dialog, so the test keeps a later close event from replacing its result.
  // QDialog's own handler is not called because it would go through reject() and end as Cancel.
  if (isVisible()) done(earmark::kModalStopped);
  event->accept();
}

void Name::customName(std::wstring& out) const { out = wideFromQString(m_ui->textName->text()); }
