// "Add Application…": the applications playing sound now, each with its icon
// and name, refreshed as their streams come and go; browsing for a desktop
// entry or a program is the last choice.
#pragma once

#include "playingApps.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

class PlayingAppsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PlayingAppsDialog(QWidget* parent = nullptr);
  ~PlayingAppsDialog() override;

  // After an accepted run: browse for a path (true), or add chosenPath().
  bool browseChosen() const { return m_browse; }
  std::string chosenPath() const;
  // What is on offer now.
  const std::vector<playingApp>& offer() const { return m_offer; }
  // Selects the offer of that name; false when there is none.
  bool selectByName(const std::string& name);

 private:
  void refresh();
  void updateButtons();

  std::unique_ptr<earmark::PlaybackStreams> m_streams;
  std::vector<desktopEntryInfo> m_entries;
  std::vector<playingApp> m_offer;
  QListWidget* m_list = nullptr;
  QLabel* m_nothing = nullptr;
  QPushButton* m_add = nullptr;
  bool m_browse = false;
};
