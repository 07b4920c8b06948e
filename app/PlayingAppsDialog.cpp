/*
 * Lists the applications that have playback streams and lets the user add one or ask to browse.
 * The constructor builds the widgets, reads the desktop entries and, given a sound server
 * connection, listens for stream changes. A change queues refresh() on the dialog's thread; it
 * rebuilds the list, keeps the chosen path selected and shows a hint in the list's place when
 * nothing is on offer. The Add button follows the selection.
 */
#include "PlayingAppsDialog.h"

#include "Images.h"
#include "SharedPulseConnection.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

// The item's text is only the name; chosenPath() reads the path from this role.
constexpr int kPathRole = Qt::UserRole + 1;

QIcon offerIcon(const playingApp& app) {
  if (!app.iconFile.empty()) {
    QIcon icon(QString::fromStdString(app.iconFile));
    if (!icon.isNull()) return icon;
  }
  return QIcon::fromTheme("application-x-executable", iconNamed("earmark.png"));
}

}  // namespace

PlayingAppsDialog::PlayingAppsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("PlayingAppsDialog");
  setWindowTitle(tr("Add Application"));
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(tr("Applications playing sound now:"), this);
  layout->addWidget(heading);
  m_list = new QListWidget(this);
  m_list->setObjectName("m_lstPlaying");
  m_list->setIconSize(QSize(32, 32));
  m_list->setMinimumSize(360, 200);
  m_list->setAccessibleName(tr("Applications playing sound now"));
  heading->setBuddy(m_list);
  layout->addWidget(m_list);
  m_nothing =
      new QLabel(tr("No application is playing sound now. Start one, or browse for it."), this);
  m_nothing->setObjectName("m_stcNothingPlaying");
  m_nothing->setWordWrap(true);
  layout->addWidget(m_nothing);

  auto* buttons = new QDialogButtonBox(this);
  m_add = buttons->addButton(tr("Add"), QDialogButtonBox::AcceptRole);
  m_add->setObjectName("m_btnAddPlaying");
  m_add->setDefault(true);
  QPushButton* browse = buttons->addButton(tr("Browse…"), QDialogButtonBox::ActionRole);
  browse->setObjectName("m_btnBrowseApp");
  browse->setToolTip(tr("Choose a desktop entry or a program"));
  buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);

  connect(m_add, &QPushButton::clicked, this, [this] {
    if (!chosenPath().empty()) accept();
  });
  connect(browse, &QPushButton::clicked, this, [this] {
    // Set before accept(), so that browseChosen() is already true when the run ends.
    m_browse = true;
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_list, &QListWidget::itemSelectionChanged, this, &PlayingAppsDialog::updateButtons);
  connect(m_list, &QListWidget::itemActivated, this, [this] { accept(); });

  // Read once: later refreshes match the streams against this same list, so an entry installed
  // while the dialog is open is not noticed.
  m_entries = installedDesktopEntries();
  std::string error;
  // Without a connection m_streams stays null and refresh() offers an empty list; browsing still
  // works.
  if (std::shared_ptr<earmark::PulseConnection> pulse =
          earmark::SharedPulseConnection::acquire(&error)) {
    m_streams = std::make_unique<earmark::PlaybackStreams>(std::move(pulse));
    // Loop thread: only hand the refresh to the dialog's thread.
    m_streams->setChangeHandler([this] {
      // With the dialog as context object, a refresh still queued when the dialog is destroyed is
      // dropped.
      QMetaObject::invokeMethod(
          this, [this] { refresh(); }, Qt::QueuedConnection);
    });
  }
  refresh();
}

// The stream list goes first: no change is heard after it.
PlayingAppsDialog::~PlayingAppsDialog() { m_streams.reset(); }

std::string PlayingAppsDialog::chosenPath() const {
  const QListWidgetItem* item = m_list->currentItem();
  // An item can be current without being selected; only a selected one counts as chosen.
  if (!item || !item->isSelected()) return "";
  return item->data(kPathRole).toString().toStdString();
}

bool PlayingAppsDialog::selectByName(const std::string& name) {
  for (int row = 0; row < m_list->count(); ++row) {
    // When several applications share the name, the topmost row is taken.
    if (m_list->item(row)->text().toStdString() != name) continue;
    m_list->setCurrentRow(row);
    return true;
  }
  return false;
}

void PlayingAppsDialog::refresh() {
  m_offer = m_streams
                ? playingApplications(m_streams->streams(), m_entries, getpid(), processExecutable)
                : std::vector<playingApp>();
  // Taken before clear(), which deletes the items the path is read from.
  const std::string chosen = chosenPath();
  m_list->clear();
  for (const playingApp& app : m_offer) {
    auto* item = new QListWidgetItem(offerIcon(app), QString::fromStdString(app.name), m_list);
    item->setData(kPathRole, QString::fromStdString(app.path));
    item->setToolTip(QString::fromStdString(app.path));
    if (app.path == chosen) m_list->setCurrentItem(item);
  }
  // When no row is current, for instance because the chosen application has stopped playing, the
  // first one takes over.
  if (!m_list->currentItem() && m_list->count() > 0) m_list->setCurrentRow(0);
  m_list->setVisible(!m_offer.empty());
  m_nothing->setVisible(m_offer.empty());
  updateButtons();
}

void PlayingAppsDialog::updateButtons() { m_add->setEnabled(!chosenPath().empty()); }
