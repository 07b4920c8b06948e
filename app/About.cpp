/*
 * Shows one reusable dialog, centred on the primary screen and raised on every request. The
 * constructor copies the profile's values into strings, builds the form, then fills the widgets
 * from those strings, so later steps never read the profile. Clicks on the two link buttons pass
 * the stored addresses to the desktop.
 */
#include "About.h"

#include "DesktopHandOff.h"
#include "Images.h"
#include "ui_About.h"
#include "zqprofile.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace {

// Turns null by itself when the dialog is deleted, so the next getAbout builds a new one instead
// of using a dangling pointer.
QPointer<About> g_about;

const char kNoticeLines[] =
    "\nRecords applications and audio inputs, and edits recordings."
    "\nBuilt on Qt, FFmpeg and PulseAudio.";

}  // namespace

About* About::getAbout(CProfile* profile) {
  // The texts are copied once, at construction, so another profile needs a new window. Profiles
  // are compared by address.
  if (g_about && g_about->profile() != profile) releaseAbout();
  if (!g_about) g_about = new About(profile);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = g_about->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    g_about->move(frame.topLeft());
  }
  g_about->show();
  g_about->raise();
  g_about->activateWindow();
  return g_about;
}

// With no window this deletes null, which does nothing.
void About::releaseAbout() { delete g_about.data(); }

About::About(CProfile* profile) : m_ui(std::make_unique<Ui::About>()), m_profileVer(profile) {
  // Without a profile the strings stay empty, which leaves both link buttons hidden.
  if (profile) {
    m_strSoft =
        QString::fromStdString(profile->GetAppName() + " " + profile->GetVer()) + kNoticeLines;
    m_strWeb = QString::fromStdString(profile->GetURL());
    m_strCaption = QString::fromStdString(profile->GetAppName());
    m_strMail = QString::fromStdString(profile->GetSupportEmail());
  }
  // Creates the widgets that the next two calls write to, so it must come first.
  m_ui->setupUi(this);
  windowDidLoad();
  awakeFromNib();
}

About::~About() = default;

void About::windowDidLoad() { setWindowTitle(m_strCaption); }

void About::awakeFromNib() {
  m_ui->softInfo->setText(m_strSoft);
  m_ui->btnWeb->setText(m_strWeb);
  m_ui->btnMail->setText(m_strMail);
  m_ui->btnWeb->setVisible(!m_strWeb.isEmpty());
  m_ui->btnMail->setVisible(!m_strMail.isEmpty());
  // The view copies its image: the icon is laid on the window's colour first.
  const QColor window = palette().color(QPalette::Window);
  QImage icon(imageNamed("earmark.png").size(), QImage::Format_ARGB32_Premultiplied);
  icon.fill(window);
  // The temporary painter ends with this statement, so the drawing is finished before the image is
  // handed to the view.
  QPainter(&icon).drawPixmap(0, 0, imageNamed("earmark.png"));
  m_ui->imgIcon->setBackgroundColor(window);
  m_ui->imgIcon->setImage(icon);
  for (QAbstractButton* link :
       {static_cast<QAbstractButton*>(m_ui->btnWeb), static_cast<QAbstractButton*>(m_ui->btnMail)})
    link->setStyleSheet(
        "text-align: left; color: palette(link); text-decoration: underline; border: none;");
  connect(m_ui->btnWeb, &QAbstractButton::clicked, this, &About::goWeb);
  connect(m_ui->btnMail, &QAbstractButton::clicked, this, &About::goEmail);
  connect(m_ui->btnOK, &QAbstractButton::clicked, this, &About::ok);
}

void About::goWeb() { handOff(HandOffKind::WebPage, m_strWeb.toStdString()); }

void About::goEmail() {
  if (!m_strMail.isEmpty()) handOff(HandOffKind::Mail, "mailto:" + m_strMail.toStdString());
}

void About::ok() { accept(); }
