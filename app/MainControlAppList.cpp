// MainControl(AppOps): the application list, its rows and the row actions.
#include "MainControl.h"

#include "Alert.h"
#include "ConstString.h"
#include "ImageAndTextCell.h"
#include "Images.h"
#include "JxAudioEngine.h"
#include "MessageText.h"
#include "MyButtonCell.h"
#include "Panels.h"
#include "PreferenceLink.h"
#include "PropertyList.h"
#include "Tool.h"
#include "appBundle.h"
#include "appStatusRules.h"
#include "bufferManager.h"
#include "fileItem.h"
#include "ui_MainWindow.h"
#include "wide_text.h"

#include <QColor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QHeaderView>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

#include <strings.h>

#include <filesystem>

namespace {

// Columns of the application list.
enum AppColumn { colIcon, colAppName, colDetail, colAdvance, colLoad, colPlay, colStop, colMute };

const char kApplicationsFolder[] = "/usr/share/applications";
// clickRecord_Pause refuses a start once this many are live: with three live a fourth still
// starts, with four the next is turned down with an alert.
const int kMaxAppRecordings = 4;

// An item without an icon name gets the theme's generic program icon, or earmark.png where the
// theme has none.
QIcon appIcon(const appItem& item) {
  if (!item.m_iconName.empty()) {
    QIcon icon(QString::fromStdString(item.m_iconName));
    if (!icon.isNull()) return icon;
  }
  return QIcon::fromTheme("application-x-executable", iconNamed("earmark.png"));
}

QColor colourOf(int status) {
  const statusColour c = statusColourFor(status);
  return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

}  // namespace

// ---- Rows --------------------------------------------------------------------

void MainControl::connectAppActions() {
  Ui::MainWindow& ui = *m_ui;
  QTreeWidget* list = ui.m_outlineView;
  m_buttonCell = new MyButtonCell(list);
  // The four button columns share one delegate, so a click is told apart only by the column of its
  // index, which appRowButtonClicked switches on.
  for (int column : {colAdvance, colLoad, colPlay, colStop})
    list->setItemDelegateForColumn(column, m_buttonCell);
  list->setItemDelegateForColumn(colAppName, new ImageAndTextCell(list));
  connect(m_buttonCell, &MyButtonCell::clicked, this,
          [this](const QModelIndex& index) { appRowButtonClicked(index.row(), index.column()); });
  // The signal comes for changes made by the program as well as by the user, so appMuteToggled has
  // to ignore those made while the rows are being filled.
  connect(list, &QTreeWidget::itemChanged, this, &MainControl::appMuteToggled);
  // Drag and drop events of an item view arrive at its viewport, so the filter is set there and
  // not on the list itself.
  list->viewport()->installEventFilter(this);
  list->setAcceptDrops(true);
  list->viewport()->setAcceptDrops(true);

  connect(ui.m_btnAddApp, &QAbstractButton::clicked, this, &MainControl::addApp);
  connect(ui.m_btnRemoveApp, &QAbstractButton::clicked, this, &MainControl::removeApp);
  connect(ui.m_btnFilePlay, &QAbstractButton::clicked, this, &MainControl::btnFilePlay);
  connect(ui.m_btnFileReveal, &QAbstractButton::clicked, this, &MainControl::btnFileReveal);
  connect(ui.m_btnFileUp, &QAbstractButton::clicked, this, &MainControl::btnFileUp);
  connect(ui.m_btnFileDown, &QAbstractButton::clicked, this, &MainControl::btnFileDown);
  connect(ui.m_btnFileDelete, &QAbstractButton::clicked, this, &MainControl::btnFileDelete);
  ui.m_tvRecordBin->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ui.m_tvRecordBin->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// The row is selected first because the click actions take no argument: each works on whatever
// selectedAppItem returns.
void MainControl::appRowButtonClicked(int row, int column) {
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

// Without the m_bFillingList test, the check state set by fillAppRow would count as a click, flip
// the mute and refill the list from inside its own refill. The box's new state is not read:
// clickMute flips the item's flag, and the refill then draws the box from that flag.
void MainControl::appMuteToggled(QTreeWidgetItem* row, int column) {
  if (m_bFillingList || column != colMute || !row) return;
  selectAppRow(m_ui->m_outlineView->indexOfTopLevelItem(row));
  clickMute();
}

void MainControl::selectAppRow(int row) {
  QTreeWidget* list = m_ui->m_outlineView;
  if (row < 0 || row >= list->topLevelItemCount()) return;
  list->setCurrentItem(list->topLevelItem(row));
}

// Row i of the list stands for m_arrAppItem[i], an order reloadAppList keeps. The range test
// covers a list that has more rows than there are items. The shared pointer returned keeps the
// item alive even if an action takes it out of the list.
std::shared_ptr<appItem> MainControl::selectedAppItem() const {
  QTreeWidget* list = m_ui->m_outlineView;
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) return nullptr;
  const int row = list->indexOfTopLevelItem(selected.back());
  if (row < 0 || row >= static_cast<int>(m_arrAppItem.size())) return nullptr;
  return m_arrAppItem[size_t(row)];
}

std::shared_ptr<appItem> MainControl::pathIDNode(uint32_t pathID) const {
  // An item may hold its 32-bit id widened with or without its sign, so both forms are compared.
  // Id 0x80000001 matches 0xFFFFFFFF80000001 as well as 0x0000000080000001; for ids below
  // 0x80000000 the two forms are equal.
  const uint64_t wanted = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(pathID)));
  for (const auto& item : m_arrAppItem)
    if (item->m_pathID == wanted || item->m_pathID == pathID) return item;
  return nullptr;
}

// Filling a row does more than draw it: it can replace the item's format and profile, move the
// item from unloaded to loaded and clear its mute. Call it through reloadAppList, which sets
// m_bFillingList around it.
void MainControl::fillAppRow(QTreeWidgetItem* row, appItem& item) {
  // The item's format and GUID must name a set and a profile of the table.
  if (!m_audioFormats.empty()) {
    const std::wstring format = static_cast<const wchar_t*>(CA2WEX(item.m_itemFormat.c_str()));
    if (std::find(m_audioFormats.begin(), m_audioFormats.end(), format) == m_audioFormats.end())
      item.m_itemFormat = std::string(CW2AEX(m_audioFormats.front().c_str()));
    // Looked up after the format was corrected, so the GUID is checked against the set that will
    // be used. A GUID missing from the set becomes the set's first one; with an empty set the item
    // keeps its GUID and the row shows no profile name.
    const auto& profiles =
        m_dicAudioParam[static_cast<const wchar_t*>(CA2WEX(item.m_itemFormat.c_str()))];
    const std::wstring guid = static_cast<const wchar_t*>(CA2WEX(item.m_strGuid.c_str()));
    if (!profiles.empty() && !profiles.count(guid))
      item.m_strGuid = std::string(CW2AEX(profiles.begin()->first.c_str()));
  }
  const auto& profiles =
      m_dicAudioParam[static_cast<const wchar_t*>(CA2WEX(item.m_itemFormat.c_str()))];
  auto profile = profiles.find(static_cast<const wchar_t*>(CA2WEX(item.m_strGuid.c_str())));
  const std::string profileName =
      profile == profiles.end() ? "" : std::string(CW2AEX(profile->second.c_str()));

  // The load button of an unloaded item follows the engine.
  if (item.m_itemStatus == kStatusUnloaded && item.m_pathID != 0 &&
      JxAudioRecordItemApp_GetPathIDStatus(uint32_t(item.m_pathID)) == JX_PATH_STATUS_LOADED) {
    item.setStatusBits(kItemLoaded);
    const itemStatusValue value = itemStatusFor(kItemLoaded, 1);
    item.handleItemStatusEx(value.status, value.text);
  }
  // Read only after the engine check above, which can move the item on from unloaded; the cells
  // below are drawn from this one value.
  const int status = item.m_itemStatus;
  // An unloaded item cannot be muted, the same rule clickMute keeps, so its box is drawn empty.
  if (status == kStatusUnloaded) item.m_bMuteRecord = false;

  QFont bold;
  bold.setBold(true);
  bold.setPointSize(12);
  row->setIcon(colIcon, appIcon(item));
  row->setText(colAppName, QString::fromStdString(item.m_name + "\n" + item.m_status));
  row->setData(colAppName, Qt::ForegroundRole, colourOf(status));
  row->setText(colDetail, QString::fromStdString(item.m_itemFormat + "\n" + profileName));
  row->setToolTip(colDetail, QString::fromStdString(profileName));

  // A paused recording is still a recording: its settings stay locked and it can be stopped.
  const bool busy = status == kStatusRecording || status == kStatusPaused;
  row->setIcon(colAdvance, iconNamed(busy ? "setting_disable.png" : "setting.png"));
  row->setData(colAdvance, MyButtonCell::kEnabledRole, !busy);
  row->setToolTip(colAdvance, "Advanced options");

  const bool loadable = status == kStatusUnloaded;
  row->setIcon(colLoad, iconNamed(loadable ? "load.png" : "load_disable.png"));
  row->setData(colLoad, MyButtonCell::kEnabledRole, loadable);
  row->setToolTip(colLoad, "Load application");

  row->setIcon(colPlay, iconNamed(status == kStatusRecording ? "pauserecord.png" : "record.png"));
  // This button follows m_bEnablePP and not the status: after a stop it stays disabled while the
  // encoder finishes its file, and closeEncoder enables it again.
  row->setData(colPlay, MyButtonCell::kEnabledRole, item.m_bEnablePP);
  row->setToolTip(colPlay, "Record or pause");

  row->setIcon(colStop, iconNamed(busy ? "stoprecord.png" : "stoprecord_disable.png"));
  row->setData(colStop, MyButtonCell::kEnabledRole, busy);
  row->setToolTip(colStop, "Stop Recording");

  // The flag belongs to the whole row, but a box appears only in a column that has a check state,
  // here the mute column.
  row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
  row->setCheckState(colMute, item.m_bMuteRecord ? Qt::Checked : Qt::Unchecked);
  row->setData(colMute, MyButtonCell::kEnabledRole, status != kStatusUnloaded);
  row->setToolTip(colMute, "Mute");
}

// Rows are reused and not rebuilt, so selection and scroll position survive the frequent
// refreshes. Surplus rows go from the end and the others are refilled: with A, B and C in rows 0
// to 2, removing B deletes row 2 and row 1 then shows C. Callers change m_arrAppItem first and
// call this afterwards.
void MainControl::reloadAppList() {
  if (!m_ui) return;
  QTreeWidget* list = m_ui->m_outlineView;
  m_bFillingList = true;
  while (list->topLevelItemCount() > static_cast<int>(m_arrAppItem.size()))
    delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
  while (list->topLevelItemCount() < static_cast<int>(m_arrAppItem.size()))
    list->addTopLevelItem(new QTreeWidgetItem);
  for (size_t i = 0; i < m_arrAppItem.size(); ++i)
    fillAppRow(list->topLevelItem(int(i)), *m_arrAppItem[i]);
  m_bFillingList = false;
  // The notice for an empty list is looked up by object name among the viewport's children;
  // without such a label nothing is shown.
  if (QLabel* notice = list->viewport()->findChild<QLabel*>("m_stcEmptyList"))
    notice->setVisible(m_arrAppItem.empty());
}

// Paused items count too, since their recording has not ended.
int MainControl::recordingCount() const {
  int count = 0;
  for (const auto& item : m_arrAppItem)
    if (item->m_itemStatus == kStatusRecording || item->m_itemStatus == kStatusPaused) ++count;
  return count;
}

// ---- Adding and removing -------------------------------------------------------

bool MainControl::addAppItem(const std::string& path) {
  return addBundleItemData(path, "mp3", "", false, false, false);
}

// Appends an item but leaves the list on screen alone, so the caller has to run reloadAppList.
// False means nothing was added: a duplicate is alerted here, while a path that readAppBundle
// cannot read is refused silently. Duplicates are found without regard to upper and lower case.
bool MainControl::addBundleItemData(const std::string& path, const std::string& format,
                                    const std::string& guid, bool mute, bool emptyVoice, bool mix) {
  for (const auto& item : m_arrAppItem) {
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
  if (known != 0) {
    item->m_pathID = known;
    if (m_appRecorder) m_appRecorder->items().bind(known, item);
  }
  m_arrAppItem.push_back(item);
  return true;
}

void MainControl::addApp() {
  earmark::PanelRequest request;
  request.title = "Add Application";
  request.directory = kApplicationsFolder;
  request.chooseFiles = true;
  request.multiple = true;
  // The second pattern matches any name, so files without the .desktop ending can be picked as
  // well.
  request.nameFilters = {"Applications (*.desktop *)"};
  const std::vector<std::string> chosen = earmark::runOpenPanel(request);
  if (acceptDrop(chosen)) return;
}

bool MainControl::acceptDrop(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::error_code ec;
    // Normalising makes different spellings of a path equal for the duplicate test:
    // /usr/share/applications/../applications/a.desktop becomes /usr/share/applications/a.desktop.
    // It works on the text alone and does not follow symbolic links.
    const std::string standard = std::filesystem::path(path).lexically_normal().string();
    if (addAppItem(standard)) {
      reloadAppList();
      return true;
    }
  }
  return false;
}

void MainControl::removeApp() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item) return;
  if (item->m_itemStatus == kStatusRecording || item->m_itemStatus == kStatusPaused) {
    earmark::showAlert("", Tool::getMessage("Please stop recording before removing the item!"),
                       buttonTitles({"OK"}));
    return;
  }
  // The mute is lifted in the engine before the item goes, because afterwards no row is left from
  // which to lift it.
  if (item->m_pathID) JxAudioRecordItemApp_SetRecordProcessMute(uint32_t(item->m_pathID), false);
  if (m_appRecorder) m_appRecorder->items().unbind(item.get());
  // The search cannot fail, as selectedAppItem took the item from this same list; the local
  // pointer keeps it alive until the method returns.
  m_arrAppItem.erase(std::find(m_arrAppItem.begin(), m_arrAppItem.end(), item));
  reloadAppList();
}

// ---- The list on disk -------------------------------------------------------------

void MainControl::addAppItemsfromFile() {
  bool added = false;
  // A missing key marks the first run. It is written at once, so later starts read the stored list
  // and do not add the default programs again.
  if (Tool::readProfile("bFirstRun").isNone()) {
    Tool::writeProfile("bFirstRun", PlistValue(std::string("Yes")));
    // The desktop's default browser, music and video players, each once.
    for (const std::string& entry : defaultApplicationEntries()) {
      // Checked here beforehand because addBundleItemData would raise its duplicate alert during
      // start-up when one program is the default for two purposes.
      bool known = false;
      for (const auto& item : m_arrAppItem)
        known = known || strcasecmp(item->m_bundlePath.c_str(), entry.c_str()) == 0;
      // The call stands before the "or", so an earlier success cannot cause a later entry to be
      // skipped.
      if (!known) added = addAppItem(entry) || added;
    }
  } else if (std::optional<PlistValue> archive = readPlistFile(getAppItemsArchName())) {
    if (archive->isArray()) {
      for (const PlistValue& entry : archive->array()) {
        std::unique_ptr<appItem> stored = appItem::initWithCoder(entry);
        if (!stored) continue;
        // Mute is not restored: a restored item starts heard.
        added = addBundleItemData(stored->m_bundlePath, stored->m_itemFormat, stored->m_strGuid,
                                  false, stored->m_bDeleteBackVoice, stored->m_bMixAll) ||
                added;
      }
    }
  }
  // Set after a first run and when there was no archive too, so that a list started from nothing
  // can be saved.
  m_bAppListLoaded = true;
  if (added) reloadAppList();
}

void MainControl::saveAppItemstoFile() {
  // The list is written only once it was read: an unread list is not an empty one.
  if (!m_bAppListLoaded) return;
  const std::string file = getAppItemsArchName();
  // An empty list is stored as no file at all. The next start then finds neither an archive nor a
  // missing bFirstRun key, and the list stays empty.
  if (m_arrAppItem.empty()) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return;
  }
  PlistValue::Array items;
  for (const auto& item : m_arrAppItem) items.push_back(item->encodeWithCoder());
  writePlistFile(file, PlistValue(std::move(items)));
}

// ---- Row actions ----------------------------------------------------------------

void MainControl::clickLoad() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item || !item->m_bContainer) return;
  // The engine is asked for an existing id first, and the program is added only when it has none;
  // 0 means no id in both answers.
  uint32_t path = JxAudioRecordItemApp_GetClientIDFromAppPath(item->m_bundlePath.c_str());
  if (path == 0) path = JxAudioRecordItemApp_AddRecordItemApp(item->m_bundlePath.c_str());
  if (path == 0) {
    earmark::showAlert("", Tool::getMessage("Failed to load"), buttonTitles({"OK"}));
    return;
  }
  // The id is stored before the load starts, so that pathIDNode can match the engine's reports to
  // this item. A successful load sets no status here: fillAppRow asks the engine and moves the
  // item on.
  item->m_pathID = path;
  m_appRecorder->items().bind(path, item);
  if (JxAudioRecordItemApp_LoadClientApp(path) != 0)
    earmark::showAlert("", Tool::getMessage("Failed to load"), buttonTitles({"OK"}));
}

// One button with three meanings, chosen by the status: paused resumes, recording pauses, anything
// else starts a new recording. Pause and resume change only the item's bits and make no engine
// call, so the engine is not told to stop its stream.
void MainControl::clickRecord_Pause() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item || !item->m_bContainer || !item->m_bEnablePP) return;
  if (item->m_itemStatus == kStatusPaused) {
    item->setStatusBits(item->statusBits() & ~kItemPaused);
    item->handleItemStatusEx(kStatusRecording, std::nullopt);
    // With stream 0, updateRecordStatus works out the item's status and text again from the bits
    // just changed, then refills the list.
    updateRecordStatus(item->m_pathID, 0, 0);
    return;
  }
  if (item->m_itemStatus == kStatusRecording) {
    item->setStatusBits(item->statusBits() | kItemPaused);
    item->handleItemStatusEx(kStatusPaused, std::nullopt);
    // What the send thread holds for the path goes to the encoder now.
    if (m_bufferManager) m_bufferManager->flushPath(item->m_pathID);
    updateRecordStatus(item->m_pathID, 0, 0);
    return;
  }
  // The item's previous encoder is still finishing its file.
  if (item->encoderStatus() != kEncoderNone) return;
  // Live encoders count, those still finishing after their stop too.
  const int live = std::max<int>(recordingCount(), int(m_appRecorder->active().encodeCount()));
  if (live >= kMaxAppRecordings) {
    const std::string text =
        formatWithText(Tool::getMessage("The Max value for application recording is %@."),
                       std::to_string(kMaxAppRecordings));
    earmark::showAlert("", text, buttonTitles({"OK"}));
    return;
  }
  const std::string folder = getAppOutAudioPath();
  if (!Tool::isFolderExist(folder, true)) return;
  // lauchEncode builds the output file's name from this folder later on, so it has to be set
  // before the engine starts.
  m_outAppDataPath = folder;
  m_ui->m_btnAppExplore->setEnabled(true);
  uint32_t path = JxAudioRecordItemApp_GetClientIDFromAppPath(item->m_bundlePath.c_str());
  if (path == 0) path = JxAudioRecordItemApp_AddRecordItemApp(item->m_bundlePath.c_str());
  if (path == 0) {
    earmark::showAlert(
        "",
        formatWithText(
            Tool::getMessage("[%@] cannot be recorded: the engine does not know its program."),
            item->m_name),
        buttonTitles({"OK"}));
    return;
  }
  item->m_pathID = path;
  m_appRecorder->items().bind(path, item);
  // What the previous recording left behind is cleared before the engine starts. A stale
  // m_bStopAsked would make closeEncoder take a dying encoder for a normal stop, a stale
  // m_bStopPending would stop the new encoder as soon as it opens, and m_bLaunchBlocked remains
  // set after a launch that failed for want of parameters or a file.
  item->m_recordPID = 0;
  item->m_encodePID = 0;
  item->m_bStopPending = false;
  item->m_bStopAsked = false;
  {
    std::lock_guard<std::mutex> guard(item->m_lock);
    item->m_itemStatusEx &= ~kItemPaused;
    item->m_bLaunchBlocked = false;
  }
  // The row is not changed here; the item becomes a recording when the engine's report reaches
  // handleRecorderStatus.
  JxAudioRecordItemApp_StartRecordApp(path);
}

void MainControl::clickStop() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item) return;
  item->setStatusBits(item->statusBits() & ~kItemPaused);
  if (item->m_bContainer) {
    if (item->m_itemStatus != kStatusRecording && item->m_itemStatus != kStatusPaused) return;
    // Set before the stop call, so that it cannot overwrite the release that handStopRecord or
    // closeEncoder gives later.
    item->m_bEnablePP = false;
    JxAudioRecordItemApp_StopRecordApp(uint32_t(item->m_pathID));
  } else {
    // An item that is not a container is a single stream, so only that stream of the path is
    // stopped.
    JxAudioRecordItemApp_StopRecordIoProcEx(uint32_t(item->m_pathID), item->m_procID);
  }
  reloadAppList();
}

void MainControl::clickMute() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item || !item->m_bContainer) return;
  if (item->m_itemStatus == kStatusUnloaded) {
    // The user's tick is undone: the flag stays off and the refill clears the box again.
    item->m_bMuteRecord = false;
    reloadAppList();
    return;
  }
  item->m_bMuteRecord = !item->m_bMuteRecord;
  // Without a path there is nothing to tell the engine yet; handleRecorderStatus passes the flag
  // on when a recording starts.
  if (item->m_pathID)
    JxAudioRecordItemApp_SetRecordProcessMute(uint32_t(item->m_pathID), item->m_bMuteRecord);
  reloadAppList();
}

void MainControl::clickClearZero() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item) return;
  // The item's flag and the engine's are opposites: removing silence (true) means zero filling off
  // (false), hence the negation in both calls below. handleRecorderStatus applies the same rule
  // when a recording starts.
  item->m_bDeleteBackVoice = !item->m_bDeleteBackVoice;
  if (item->m_bContainer)
    JxAudioRecordItemApp_SetRecordProcessBackZero(uint32_t(item->m_pathID),
                                                  !item->m_bDeleteBackVoice);
  else
    JxAudioRecordItemApp_SetRecordIoProcBackZero(uint32_t(item->m_pathID), item->m_procID,
                                                 !item->m_bDeleteBackVoice);
  reloadAppList();
}

void MainControl::clickAdvance() {
  std::shared_ptr<appItem> item = selectedAppItem();
  if (!item || !item->m_bContainer) return;
  if (item->m_itemStatus == kStatusRecording || item->m_itemStatus == kStatusPaused) return;
  // The dialog works on copies, so the item keeps its format and profile when the choice is
  // cancelled.
  std::string format = item->m_itemFormat, guid = item->m_strGuid;
  const bool chosen = chooseOutputFormat(m_appProfiles, format, guid, m_mainWnd);
  if (chosen) {
    item->m_itemFormat = format;
    item->m_strGuid = guid;
  }
  initAdvance();
  reloadAppList();
}

// ---- Drops on the list --------------------------------------------------------------

bool MainControl::appListDropEvent(QEvent* event) {
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. Any URL is let through
    // at this stage; whether it is a local file is decided at the drop.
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
    if (drop->mimeData())
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    // A drop with no local file in it, such as a web link, is refused but still counts as handled.
    if (paths.empty()) {
      drop->ignore();
      return true;
    }
    // The drop is accepted before the files are tried, so it counts as taken even if none of them
    // can be added.
    drop->acceptProposedAction();
    acceptDrop(paths);
    return true;
  }
  return false;
}
