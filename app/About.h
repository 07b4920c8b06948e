// The About window: product name, version, web and support addresses from
// the product profile. One per process.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class CProfile;
namespace Ui {
class About;
}

class About : public QDialog {
  Q_OBJECT

 public:
  // Creates the window on first use (again when the profile changed),
  // centres it and brings it to the front.
  static About* getAbout(CProfile* profile);
  // Destroys the window of the process, if any.
  static void releaseAbout();

  explicit About(CProfile* profile);
  ~About() override;

  void goWeb();
  void goEmail();
  // Ends a modal run, if any, and hides the window (closing it does the same).
  void ok();

  const QString& strSoft() const { return m_strSoft; }
  const QString& strWeb() const { return m_strWeb; }
  const QString& strMail() const { return m_strMail; }
  const QString& strCaption() const { return m_strCaption; }
  CProfile* profile() const { return m_profileVer; }

 private:
  void windowDidLoad();
  void awakeFromNib();

  std::unique_ptr<Ui::About> m_ui;
  QString m_strSoft, m_strWeb, m_strMail, m_strCaption;
  CProfile* m_profileVer;  // borrowed from the main controller
};
