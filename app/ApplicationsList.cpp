// The application list of the Applications tab: its rows, adding and
// removing applications, drops, and the list's file.
#include "ApplicationsController.h"

#include "Alert.h"
#include "AppNameCell.h"
#include "DialogRunner.h"
#include "Images.h"
#include "JxAudioEngine.h"
#include "MessageText.h"
#include "MyButtonCell.h"
#include "Panels.h"
#include "PlayingAppsDialog.h"
#include "PropertyList.h"
#include "RowActionKeys.h"
#include "RowActionsAccessible.h"
#include "Tool.h"
#include "appBundle.h"
#include "appStatusRules.h"
#include "engineService.h"
#include "ui_MainWindow.h"
#include "wide_text.h"

#include <QColor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

// Columns of the application list.
enum AppColumn {
  colIcon,
  colAppName,
  colDetail,
  colAdvance,
  colLoad,
  colPlay,
  colStop,
  colMute,
  colSilence,
  colTracks,
  colLastSeconds
};

// The open panel of addApp starts in this folder.
const char kApplicationsFolder[] = "/usr/share/applications";

// The row for all other applications stands for no program, so it is tested first and gets the
// volume icon. A program without a usable icon of its own falls back to the theme's generic icon,
// and to earmark.png when the theme has none.
QIcon appIcon(const appItem& item) {
  if (item.m_bOtherApps) return QIcon::fromTheme("audio-volume-high", iconNamed("earmark.png"));
  if (!item.m_iconName.empty()) {
    QIcon icon(QString::fromStdString(item.m_iconName));
    if (!icon.isNull()) return icon;
  }
  return QIcon::fromTheme("application-x-executable", iconNamed("earmark.png"));
}

// A row action's accessible name (the action and the application, so a
// screen reader that reads only the focused cell says both) and description.
void nameAction(QTreeWidgetItem* row, int column, const char* action, const char* what,
                const std::string& app) {
  // Both values go into one arg() call on purpose: it fills the two places in a single pass, so an
  // application whose name contains "%1" or "%2" is shown as it is and not filled in again.
  const QString name = QString::fromStdString(app);
  row->setData(column, Qt::AccessibleTextRole, QString("%1 %2").arg(action, name));
  row->setData(column, Qt::AccessibleDescriptionRole, QString("%1 %2").arg(what, name));
}

QColor colourOf(int status) {
  const statusColour c = statusColourFor(status);
  return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

// A paused item counts as busy just as a recording one does. Row filling, the meter refresh and
// the meter timer share this test, so they agree on which rows are live.
bool recordingOrPaused(const appItem& item) {
  return item.m_itemStatus == kStatusRecording || item.m_itemStatus == kStatusPaused;
}

// The line under the name: the status, and while recording its time and quiet.
std::string statusLineOf(appItem& item, uint64_t now) {
  // An idle item shows its bare status. A paused one keeps its elapsed time but is passed on as
  // "arriving", so its silence is not looked up.
  if (!recordingOrPaused(item)) return item.m_status;
  const recordingActivity::sound heard = item.m_itemStatus == kStatusRecording
                                             ? item.m_activity.soundState(now)
                                             : recordingActivity::sound::arriving;
  return recordingActivity::statusLine(item.m_status, item.m_activity.elapsedSeconds(now), heard);
}

}  // namespace

// ---- Rows --------------------------------------------------------------------

void ApplicationsController::connectWindow(Ui::MainWindow& ui, QMainWindow* window) {
  // reloadAppList, refreshRecordingRows and eventFilter test m_ui and leave the list alone until
  // it is set here.
  m_ui = &ui;
  m_mainWnd = window;
  QTreeWidget* list = ui.m_outlineView;
  // Setting a delegate on a view does not hand over ownership. The list is passed as parent so
  // that it frees the delegate.
  m_buttonCell = new MyButtonCell(list);
  for (int column : {colAdvance, colLoad, colPlay, colStop})
    list->setItemDelegateForColumn(column, m_buttonCell);
  list->setItemDelegateForColumn(colAppName, new AppNameCell(list));
  new RowActionKeys(list);
  useRowActionsAccessible(list);
  // The index's row is the position in m_core.appItems() and its column is an AppColumn value,
  // which is what appRowButtonClicked switches on.
  connect(m_buttonCell, &MyButtonCell::clicked, this,
          [this](const QModelIndex& index) { appRowButtonClicked(index.row(), index.column()); });
  // itemChanged also fires for changes made by the program itself. m_bFillingList tells those
  // apart from the user's clicks, so code that writes to rows has to set it.
  connect(list, &QTreeWidget::itemChanged, this, &ApplicationsController::appCheckToggled);
  // An item view gets its drag and drop events on the viewport, not on the view, so the filter is
  // installed there.
  list->viewport()->installEventFilter(this);
  list->setAcceptDrops(true);
  list->viewport()->setAcceptDrops(true);

  connect(ui.m_btnAddApp, &QAbstractButton::clicked, this, &ApplicationsController::addApp);
  m_btnAddOthers = new QPushButton(tr("Add All Other Applications"), window);
  m_btnAddOthers->setObjectName("m_btnAddOthers");
  m_btnAddOthers->setToolTip(
      tr("One row that records whatever plays except the applications of the list"));
  // Placed directly after the Add button: with that button at position 2 of the layout, this one
  // goes to position 3.
  ui.layout1->insertWidget(ui.layout1->indexOf(ui.m_btnAddApp) + 1, m_btnAddOthers);
  connect(m_btnAddOthers, &QAbstractButton::clicked, this, [this] {
    if (addOtherApplications()) reloadAppList();
  });
  // The timer is only prepared here. reloadAppList starts it when an item is recording or paused
  // and stops it when none is.
  m_meterTimer = new QTimer(this);
  m_meterTimer->setInterval(kMeterMillis);
  connect(m_meterTimer, &QTimer::timeout, this, &ApplicationsController::refreshRecordingRows);
  connect(ui.m_btnRemoveApp, &QAbstractButton::clicked, this, &ApplicationsController::removeApp);
  connect(ui.m_btnAppBrowse, &QAbstractButton::clicked, this,
          &ApplicationsController::btnAppBrowse);
  connect(ui.m_btnAppExplore, &QAbstractButton::clicked, this,
          &ApplicationsController::btnAppExpore);
  connect(ui.m_stcAppAudioFolder, &QLineEdit::textChanged, this,
          &ApplicationsController::updateBtnAppExpore);
}

// The click methods take no row, so the row of the pressed button is made the selected one before
// any of them runs. Columns without a button fall through to the default and only select.
void ApplicationsController::appRowButtonClicked(int row, int column) {
  selectAppRow(row);
  switch (column) {
    case colAdvance:
      clickAdvance();
      break;
    case colLoad:
      clickLoad();
      break;
    case colPlay:
      clickRecord_Pause();
      break;
    case colStop:
      clickStop();
      break;
    default:
      break;
  }
}

// Handles a tick set by the user in one of the three check columns. Changes in other columns, such
// as the meter text, arrive through the same signal and are dropped, as is everything written
// while the list is being filled.
void ApplicationsController::appCheckToggled(QTreeWidgetItem* row, int column) {
  if (m_bFillingList || !row || (column != colMute && column != colSilence && column != colTracks))
    return;
  selectAppRow(m_ui->m_outlineView->indexOfTopLevelItem(row));
  if (column == colMute)
    clickMute();
  else if (column == colSilence)
    clickClearZero();
  else
    clickOneFilePerTrack();
}

// Makes a row current. currentColumn() is -1 while no cell has the focus, and the max turns that
// into column 0.
void ApplicationsController::selectAppRow(int row) {
  QTreeWidget* list = m_ui->m_outlineView;
  // A row that is not in the list, such as the -1 of a failed lookup, leaves the selection as it
  // was.
  if (row < 0 || row >= list->topLevelItemCount()) return;
  // The focused cell stays in its column (the keyboard walks along a row).
  list->setCurrentItem(list->topLevelItem(row), std::max(0, list->currentColumn()));
}

// Finds the item by position: row i of the list shows m_core.appItems()[i]. The result shares
// ownership, so a caller such as removeApp can go on using the item after the core has dropped it.
// Null means that nothing is selected.
std::shared_ptr<appItem> ApplicationsController::selectedAppItem() const {
  QTreeWidget* list = m_ui->m_outlineView;
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) return nullptr;
  const int row = list->indexOfTopLevelItem(selected.back());
  // Items are added or removed before reloadAppList adjusts the rows, so for a moment the list can
  // be longer than the items.
  if (row < 0 || row >= static_cast<int>(m_core.appItems().size())) return nullptr;
  return m_core.appItems()[size_t(row)];
}

// Writes one item into its row, and first repairs the item itself: format, GUID, loaded state and
// mute may all change here. The caller must have m_bFillingList set, because the check states
// written below would otherwise come back through appCheckToggled as clicks.
void ApplicationsController::fillAppRow(QTreeWidgetItem* row, appItem& item) {
  // The item's format and GUID must name a set and a profile of the table;
  // a new or unknown GUID becomes the format's default profile.
  if (!m_audioFormats.empty()) {
    // The items hold narrow strings while the format table is keyed by wide ones, hence the
    // conversions around each lookup.
    const std::wstring format = static_cast<const wchar_t*>(CA2WEX(item.m_itemFormat.c_str()));
    // A format missing from the table is replaced by the table's first one. With mp3 and wav in
    // the table, in that order, an item that says ogg becomes mp3.
    if (std::find(m_audioFormats.begin(), m_audioFormats.end(), format) == m_audioFormats.end())
      item.m_itemFormat = std::string(CW2AEX(m_audioFormats.front().c_str()));
    // Looked up only after the format has been settled, so that the GUID is checked against the
    // profiles of the format the item will really use.
    const auto& profiles =
        m_dicAudioParam[static_cast<const wchar_t*>(CA2WEX(item.m_itemFormat.c_str()))];
    const std::wstring guid = static_cast<const wchar_t*>(CA2WEX(item.m_strGuid.c_str()));
    const zq_mediaprofileset* set =
        zq_find_format(appProfiles(), CA2WEX(item.m_itemFormat.c_str()));
    // With no profiles known for the format there is nothing to check against, and the GUID is
    // kept as it is.
    if (set && !profiles.empty() && !profiles.count(guid))
      item.m_strGuid = std::string(CW2AEX(zq_default_profile_guid(*set).c_str()));
  }
  // Looked up again outside the block, which is skipped when no formats are loaded. An unknown
  // format gives an empty map here, and the profile name then stays empty.
  const auto& profiles =
      m_dicAudioParam[static_cast<const wchar_t*>(CA2WEX(item.m_itemFormat.c_str()))];
  auto profile = profiles.find(static_cast<const wchar_t*>(CA2WEX(item.m_strGuid.c_str())));
  const std::string profileName =
      profile == profiles.end() ? "" : std::string(CW2AEX(profile->second.c_str()));

  // The load button of an unloaded item follows the engine.
  if (item.m_itemStatus == kStatusUnloaded && item.m_pathID != 0 &&
      JxAudioRecordItemApp_GetPathIDStatus(uint32_t(item.m_pathID)) == JX_PATH_STATUS_LOADED) {
    // The application has been started since the last fill: the engine reports its path as loaded
    // while the item still says unloaded. The item is brought up to date before its status is read
    // for the row.
    item.setStatusBits(kItemLoaded);
    const itemStatusValue value = itemStatusFor(kItemLoaded, 1);
    item.handleItemStatusEx(value.status, value.text);
  }
  // Read after the engine check above, which may just have changed it. The colour, icons and
  // enabled flags below follow this value.
  const int status = item.m_itemStatus;
  // An item that is not loaded loses its mute, so the Mute box shows unticked and, further down,
  // disabled.
  if (status == kStatusUnloaded) item.m_bMuteRecord = false;

  QFont bold;
  bold.setBold(true);
  bold.setPointSize(12);
  row->setIcon(colIcon, appIcon(item));
  const bool busy = recordingOrPaused(item);
  // Name and status share one cell, split by a line end. refreshRecordingRows builds the same
  // text, so a change of this layout has to be made in both places.
  row->setText(colAppName, QString::fromStdString(item.m_name + "\n" +
                                                  statusLineOf(item, recordingActivity::now())));
  // The level exists only while the row is busy. A row that has just become busy starts at the
  // meter's floor, and one that already has a level keeps it, so a reload in the middle of a
  // recording does not make the meter drop.
  if (!busy)
    row->setData(colAppName, AppNameCell::kLevelRole, QVariant());
  else if (!row->data(colAppName, AppNameCell::kLevelRole).isValid())
    row->setData(colAppName, AppNameCell::kLevelRole,
                 QPointF(LevelTap::kFloorDb, LevelTap::kFloorDb));
  row->setData(colAppName, Qt::ForegroundRole, colourOf(status));
  row->setText(colDetail, QString::fromStdString(item.m_itemFormat + "\n" + profileName));
  row->setToolTip(colDetail, QString::fromStdString(profileName));

  row->setIcon(colAdvance, iconNamed(busy ? "setting_disable.png" : "setting.png"));
  // The format and profile cannot be changed while the item is recording or paused.
  row->setData(colAdvance, MyButtonCell::kEnabledRole, !busy);
  row->setToolTip(colAdvance, "Advanced options");
  nameAction(row, colAdvance, "Format", "Choose the format and profile of", item.m_name);

  const bool loadable = status == kStatusUnloaded && !item.m_bOtherApps;  // nothing to launch
  row->setIcon(colLoad, iconNamed(loadable ? "load.png" : "load_disable.png"));
  row->setData(colLoad, MyButtonCell::kEnabledRole, loadable);
  row->setToolTip(colLoad, "Load application");
  nameAction(row, colLoad, "Load", "Start", item.m_name);

  row->setIcon(colPlay, iconNamed(status == kStatusRecording ? "pauserecord.png" : "record.png"));
  row->setData(colPlay, MyButtonCell::kEnabledRole, item.m_bEnablePP);
  row->setToolTip(colPlay, "Record or pause");
  // The button does two jobs, so its spoken name follows the state: Pause while recording, Record
  // when idle or paused.
  if (status == kStatusRecording)
    nameAction(row, colPlay, "Pause", "Pause the recording of", item.m_name);
  else
    nameAction(row, colPlay, "Record", "Record the sound of", item.m_name);

  row->setIcon(colStop, iconNamed(busy ? "stoprecord.png" : "stoprecord_disable.png"));
  row->setData(colStop, MyButtonCell::kEnabledRole, busy);
  row->setToolTip(colStop, "Stop Recording");
  nameAction(row, colStop, "Stop", "Stop the recording of", item.m_name);

  row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
  row->setCheckState(colMute, item.m_bMuteRecord ? Qt::Checked : Qt::Unchecked);
  row->setData(colMute, MyButtonCell::kEnabledRole, status != kStatusUnloaded);
  row->setToolTip(colMute, "Mute");
  nameAction(row, colMute, "Mute", "Record without being heard:", item.m_name);

  // Silent stretches are left out of the file; off, it keeps wall-clock length.
  row->setCheckState(colSilence, item.m_bDeleteBackVoice ? Qt::Checked : Qt::Unchecked);
  nameAction(row, colSilence, "Remove silence", "Leave silent stretches out of the recording of",
             item.m_name);
  row->setToolTip(colSilence, "Remove silence: leave silent stretches out of the recording");

  // Each track the application's player announces gets its own tagged file.
  row->setCheckState(colTracks, item.m_bOneFilePerTrack ? Qt::Checked : Qt::Unchecked);
  nameAction(row, colTracks, "One file per track",
             "Give each track its player announces a tagged file of its own, for", item.m_name);
  row->setToolTip(colTracks, QString::fromStdString(m_core.trackSourceText(item)));
  fillLastSecondsControl(row, item, busy);
}

// Shows the item's last-seconds value in a spin box inside the row. The box is built the first
// time a row is filled and found again on later fills, so its signal is connected once per row.
void ApplicationsController::fillLastSecondsControl(QTreeWidgetItem* row, const appItem& item,
                                                    bool busy) {
  QTreeWidget* list = m_ui->m_outlineView;
  auto* spin = qobject_cast<QSpinBox*>(list->itemWidget(row, colLastSeconds));
  if (!spin) {
    spin = new QSpinBox;
    spin->setObjectName("m_spinLastSeconds");
    spin->setRange(0, int(appItem::kMaxLastSeconds));
    spin->setSuffix(" s");
    spin->setSpecialValueText(tr("Off"));
    spin->setAccessibleName(tr("Include the last seconds"));
    spin->setToolTip(
        tr("Include the last N seconds: Record starts the file this long before the press, "
           "from what the application played (kept in memory only while it plays)"));
    // The list takes ownership of the box and deletes it together with the row.
    list->setItemWidget(row, colLastSeconds, spin);
    // The item is looked up at the moment of the change and not captured, because reloadAppList
    // reuses rows. When the first of three items is removed, the first row, with this same box,
    // goes on to show what was the second item.
    connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this, row](int seconds) {
      if (m_bFillingList) return;
      const int index = m_ui->m_outlineView->indexOfTopLevelItem(row);
      if (index < 0 || index >= int(m_core.appItems().size())) return;
      setLastSeconds(m_core.appItems()[size_t(index)], seconds);
    });
  }
  // Without the blocker, setValue would emit valueChanged as if the user had turned the box.
  const QSignalBlocker quiet(spin);
  spin->setValue(int(item.m_lastSeconds));
  // A recording took its seconds at Record; the next one takes a change.
  spin->setEnabled(item.m_bContainer && !busy);
}

// Brings the list in line with m_core.appItems(). Rows are added or removed only at the end and
// then all refilled: with 3 rows and 5 items two rows are appended, and the first three keep their
// widgets and selection. Call it after every change of the items.
void ApplicationsController::reloadAppList() {
  if (!m_ui) return;
  QTreeWidget* list = m_ui->m_outlineView;
  m_bFillingList = true;
  // takeTopLevelItem hands the row over to the caller, so it has to be deleted here.
  while (list->topLevelItemCount() > static_cast<int>(m_core.appItems().size()))
    delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
  while (list->topLevelItemCount() < static_cast<int>(m_core.appItems().size()))
    list->addTopLevelItem(new QTreeWidgetItem);
  for (size_t i = 0; i < m_core.appItems().size(); ++i)
    fillAppRow(list->topLevelItem(int(i)), *m_core.appItems()[i]);
  m_bFillingList = false;
  // The notice is found by its object name, and a list without one is accepted.
  if (QLabel* notice = list->viewport()->findChild<QLabel*>("m_stcEmptyList"))
    notice->setVisible(m_core.appItems().empty());
  const auto& items = m_core.appItems();
  // The list holds at most one row for all other applications, so its button is off while that row
  // exists. addOtherApplications enforces the same rule.
  if (m_btnAddOthers)
    m_btnAddOthers->setEnabled(std::none_of(items.begin(), items.end(),
                                            [](const auto& item) { return item->m_bOtherApps; }));
  // One busy item is enough to keep the timer going. It is started only when inactive, since
  // starting a running QTimer begins its interval again, and frequent reloads could then hold back
  // the tick.
  if (m_meterTimer) {
    const bool recording = std::any_of(items.begin(), items.end(),
                                       [](const auto& item) { return recordingOrPaused(*item); });
    if (!recording)
      m_meterTimer->stop();
    else if (!m_meterTimer->isActive())
      m_meterTimer->start();
  }
}

// The timer's tick. It updates only the name cell of busy rows, the meter and the status line, and
// leaves the icons, buttons and boxes to reloadAppList.
void ApplicationsController::refreshRecordingRows() {
  if (!m_ui) return;
  QTreeWidget* list = m_ui->m_outlineView;
  const auto& items = m_core.appItems();
  const uint64_t now = recordingActivity::now();
  m_bFillingList = true;
  // Both lengths are checked, because an item may have been added whose row does not exist yet.
  for (size_t i = 0; i < items.size() && int(i) < list->topLevelItemCount(); ++i) {
    appItem& item = *items[i];
    if (!recordingOrPaused(item)) continue;
    QTreeWidgetItem* row = list->topLevelItem(int(i));
    // Whole decibels, nothing below the meter's floor: a change the meter
    // would not show repaints nothing.
    const LevelTap::Level level = item.m_activity.takeLevel();
    // Rounds for display: -23.4 dB becomes -23 as long as that lies above the sound floor.
    // Anything below that floor becomes the meter's own floor, so faint noise does not make it
    // flicker.
    auto shown = [](double db) {
      return db < recordingActivity::kSoundFloorDb ? LevelTap::kFloorDb : std::round(db);
    };
    // The point carries two levels in one value, the peak in x and the RMS in y.
    const QPointF meter(shown(level.peakDb), shown(level.rmsDb));
    if (row->data(colAppName, AppNameCell::kLevelRole).toPointF() != meter)
      row->setData(colAppName, AppNameCell::kLevelRole, meter);
    const QString text = QString::fromStdString(item.m_name + "\n" + statusLineOf(item, now));
    if (row->text(colAppName) != text) row->setText(colAppName, text);
  }
  m_bFillingList = false;
}

// ---- Adding and removing -------------------------------------------------------

bool ApplicationsController::addAppItem(const std::string& path) {
  // A newly added application starts as mp3 with no GUID. fillAppRow then gives it the format's
  // default profile.
  return addBundleItemData(path, "mp3", "", false, false, false);
}

// Adds an application to the core and, with the service running, to the engine. It returns false
// for a duplicate, after an alert, and for an application that cannot be read, without one. The
// rows are not touched, so the caller has to reload the list after a true.
bool ApplicationsController::addBundleItemData(const std::string& path, const std::string& format,
                                               const std::string& guid, bool mute, bool emptyVoice,
                                               bool mix) {
  for (const auto& item : m_core.appItems()) {
    // Paths are compared without regard to case, so two that differ only in capitals count as the
    // same application.
    if (strcasecmp(item->m_bundlePath.c_str(), path.c_str()) == 0) {
      const std::string text = formatWithText(
          Tool::getString("AppExist", "The application [%@] has been added!", "Status"), path);
      earmark::showAlert("", text, buttonTitles({"OK"}));
      return false;
    }
  }
  std::optional<appBundle> bundle = readAppBundle(path);
  if (!bundle) return false;
  auto item = std::make_shared<appItem>(path, format.empty() ? "mp3" : format, guid);
  item->m_name = bundle->name;
  item->m_iconName = bundle->iconName;
  item->m_bMuteRecord = mute;
  item->m_bDeleteBackVoice = emptyVoice;
  item->m_bMixAll = mix;
  // An application the engine knows already (added before, removed) keeps its path.
  const uint32_t known = JxAudioRecordItemApp_GetClientIDFromAppPath(path.c_str());
  // Zero means that the engine has no path for it. The item then keeps its own m_pathID, and
  // registerWithEngine asks for a path if that is zero.
  if (known != 0) item->m_pathID = known;
  m_core.addItem(item);
  if (m_bServiceStarted) registerWithEngine(item);
  return true;
}

// Gives the item an engine path if it has none, ties the path to the item in the core and sends
// the settings the engine needs. It returns false for an item that is no container and when the
// engine yields no path.
bool ApplicationsController::registerWithEngine(const std::shared_ptr<appItem>& item) {
  if (!item->m_bContainer) return false;
  if (item->m_pathID == 0) {
    const uint32_t path = enginePathOf(*item, true);
    if (path == 0) return false;
    item->m_pathID = path;
  }
  m_core.bindPath(uint32_t(item->m_pathID), item);
  // setLastSeconds can reach the engine only once a path exists. Seconds chosen or restored before
  // that are sent here.
  JxAudioRecordItemApp_SetRecordProcessPreRoll(uint32_t(item->m_pathID), item->m_lastSeconds);
  return true;
}

// Adds the row that stands for whatever else is playing. There is no bundle to read and no path to
// compare; a second such row is refused without an alert, and false is returned.
bool ApplicationsController::addOtherApplications(const std::string& format,
                                                  const std::string& guid, bool emptyVoice,
                                                  bool mix) {
  for (const auto& item : m_core.appItems())
    if (item->m_bOtherApps) return false;
  std::shared_ptr<appItem> item = appItem::otherApplications(format.empty() ? "mp3" : format, guid);
  item->m_bDeleteBackVoice = emptyVoice;
  item->m_bMixAll = mix;
  m_core.addItem(item);
  if (m_bServiceStarted) registerWithEngine(item);
  return true;
}

// Clamps the value to 0..kMaxLastSeconds, so that -5 is stored as 0, whether it comes from the
// spin box or from the list's file. It is kept in the item even without an engine path, and
// registerWithEngine passes it on later.
void ApplicationsController::setLastSeconds(const std::shared_ptr<appItem>& item, int seconds) {
  if (!item || !item->m_bContainer) return;
  item->m_lastSeconds = uint32_t(std::clamp(seconds, 0, int(appItem::kMaxLastSeconds)));
  if (item->m_pathID)
    JxAudioRecordItemApp_SetRecordProcessPreRoll(uint32_t(item->m_pathID), item->m_lastSeconds);
}

void ApplicationsController::addApp() {
  // The applications playing now first; browsing is the last choice.
  PlayingAppsDialog offer(m_mainWnd);
  if (earmark::runModal(offer) != QDialog::Accepted) return;
  // A playing application takes the same way as a dropped file, so it gets the same path clean-up,
  // duplicate check and reload.
  if (!offer.browseChosen()) {
    acceptDrop({offer.chosenPath()});
    return;
  }
  earmark::PanelRequest request;
  request.title = "Add Application";
  request.directory = kApplicationsFolder;
  request.chooseFiles = true;
  request.multiple = true;
  request.nameFilters = {"Applications (*.desktop *)"};
  const std::vector<std::string> chosen = earmark::runOpenPanel(request);
  if (acceptDrop(chosen)) return;
}

bool ApplicationsController::acceptDrop(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::error_code ec;
    // The duplicate check compares text, so different spellings of a path are made equal first:
    // "/usr/share/../share/a.desktop" becomes "/usr/share/a.desktop". This works on the text alone
    // and does not resolve symbolic links.
    const std::string standard = std::filesystem::path(path).lexically_normal().string();
    if (addAppItem(standard)) {
      // addAppItem changes only the core, and the new row appears with this reload.
      reloadAppList();
      return true;
    }
  }
  return false;
}

void ApplicationsController::removeApp() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item) return;
  // A busy item is refused with a message, so nothing below runs on a recording in progress.
  if (item->m_itemStatus == kStatusRecording || item->m_itemStatus == kStatusPaused) {
    earmark::showAlert("", Tool::getMessage("Please stop recording before removing the item!"),
                       buttonTitles({"OK"}));
    return;
  }
  if (item->m_pathID) {
    // The mute is lifted first, while the engine still has the entry it applies to.
    JxAudioRecordItemApp_SetRecordProcessMute(uint32_t(item->m_pathID), false);
    // The engine forgets the row; other rows of the same program keep recording.
    JxAudioRecordItemApp_RemoveRecordItemApp(uint32_t(item->m_pathID));
  }
  m_core.removeItem(item);
  m_listFile.itemRemoved();
  reloadAppList();
}

// ---- The list on disk -------------------------------------------------------------

void ApplicationsController::addAppItemsfromFile() {
  // Collects whether any item came in, so that the rows are rebuilt once at the end and not for
  // each item.
  bool added = false;
  // The list is read whenever its file is there: a damaged or missing
  // "profile" (no first-run mark) never costs it.
  for (const std::unique_ptr<appItem>& stored : m_listFile.load(getAppItemsArchName())) {
    // Mute is not restored: a restored item starts heard.
    if (stored->m_bOtherApps) {
      // The call stands left of the ||. The other way round, it would be skipped as soon as one
      // item had been added.
      added = addOtherApplications(stored->m_itemFormat, stored->m_strGuid,
                                   stored->m_bDeleteBackVoice, stored->m_bMixAll) ||
              added;
      continue;
    }
    if (!addBundleItemData(stored->m_bundlePath, stored->m_itemFormat, stored->m_strGuid, false,
                           stored->m_bDeleteBackVoice, stored->m_bMixAll))
      continue;
    added = true;
    // Relies on addItem appending: back() is the item that was just added.
    m_core.appItems().back()->m_bOneFilePerTrack = stored->m_bOneFilePerTrack;
    // Goes through setLastSeconds so that a stored value is clamped, and so that the engine hears
    // of it when addBundleItemData has already registered the item.
    setLastSeconds(m_core.appItems().back(), int(stored->m_lastSeconds));
  }
  // The mark is written whether or not the defaults are wanted. Once it is stored, later starts
  // skip this block.
  if (Tool::readProfile("bFirstRun").isNone()) {
    Tool::writeProfile("bFirstRun", PlistValue(std::string("Yes")));
    // The desktop's default browser, music and video players, each once, for
    // a user who never had a list.
    if (m_listFile.wantsFirstRunDefaults()) {
      for (const std::string& entry : defaultApplicationEntries()) {
        // Checked here because addBundleItemData would show an alert for a duplicate. A program
        // that is the default for both music and video would otherwise greet a new user with one.
        bool known = false;
        for (const auto& item : m_core.appItems())
          known = known || strcasecmp(item->m_bundlePath.c_str(), entry.c_str()) == 0;
        // As above, the call comes first so that an earlier success does not skip it.
        if (!known) added = addAppItem(entry) || added;
      }
    }
  }
  if (added) reloadAppList();
}

void ApplicationsController::saveAppItemstoFile() { m_listFile.save(m_core.appItems()); }

// ---- Drops on the list --------------------------------------------------------------

bool ApplicationsController::eventFilter(QObject* watched, QEvent* event) {
  // The event's type first: while the window is destroyed, its widgets no longer
  // are of their types (the list view cannot be asked for its viewport).
  const QEvent::Type type = event->type();
  const bool dragOrDrop =
      type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
  // Returning true ends the event here, so the list's own drag and drop handling does not see it.
  if (dragOrDrop && m_ui && watched == m_ui->m_outlineView->viewport() && appListDropEvent(event))
    return true;
  return QObject::eventFilter(watched, event);
}

// Handles the three event types that eventFilter lets through and returns true for each, even when
// the drag or drop is refused.
bool ApplicationsController::appListDropEvent(QEvent* event) {
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
    // QDragEnterEvent derives from QDragMoveEvent, so this cast holds for both types.
    auto* drag = static_cast<QDragMoveEvent*>(event);
    if (drag->mimeData() && drag->mimeData()->hasUrls()) {
      drag->acceptProposedAction();
    } else {
      drag->ignore();
    }
    return true;
  }
  if (event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    std::vector<std::string> paths;
    // Only local files are collected. A dropped web link leaves the list of paths empty, and the
    // drop is then ignored.
    if (drop->mimeData())
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    if (paths.empty()) {
      drop->ignore();
      return true;
    }
    // Accepted before the paths are tried, because acceptDrop can open an alert and wait for the
    // user.
    drop->acceptProposedAction();
    acceptDrop(paths);
    return true;
  }
  return false;
}
