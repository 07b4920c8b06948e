/*
 * Checks the About window's texts against the product files, and the alert for a help page that
 * cannot be opened. productValue reads the expected values directly, not through CProfile, so a
 * parsing error there cannot hide itself. The About cases share one window per process, so each
 * ends with releaseAbout before its local profile goes away.
 */
#include "About.h"
#include "app_fixture.h"

#include "Tool.h"
#include "test_env.h"
#include "ui_About.h"
#include "zqprofile.h"

#include <QLabel>

#include <fstream>

namespace shelltest {
namespace {

// The value of `key` in an INI-style product file, before its signature.
std::string productValue(const std::string& file, const std::string& key) {
  std::ifstream in(earmark::test::appDir() + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    // The key must open the line and be followed by "=", so "ver" does not match "version=1".
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    // "app=Name,abc" gives "Name"; without a comma, find returns npos and the whole rest is kept.
    return value.substr(0, value.find(','));
  }
  return "";
}

TEST_F(ShellTest, AboutTextsComeFromTheProductFiles) {
  CProfile profile(earmark::test::appDir().c_str());
  const std::string name = productValue("zqprofile_r.data", "app");
  const std::string version = productValue("zqver.data", "ver");
  // A missing file or key reads as an empty string, which would match an equally empty caption, so
  // the case stops here.
  ASSERT_FALSE(name.empty());
  ASSERT_FALSE(version.empty());

  About* about = About::getAbout(&profile);
  EXPECT_EQ(about->strCaption().toStdString(), name);
  EXPECT_EQ(about->windowTitle().toStdString(), name);
  EXPECT_EQ(about->strSoft().toStdString().rfind(name + " " + version + "\n", 0), 0u)
      << about->strSoft().toStdString();
  EXPECT_EQ(about->strSoft().count('\n'), 2) << "name and version, then two notice lines";
  EXPECT_EQ(about->strWeb().toStdString(), productValue("zqprofile_r.data", "url"));
  EXPECT_EQ(about->strMail().toStdString(), productValue("zqprofile_r.data", "support_email"));
  EXPECT_EQ(about->findChild<QLabel*>("softInfo")->text(), about->strSoft());
  EXPECT_EQ(about->findChild<QAbstractButton*>("btnWeb")->text(), about->strWeb());
  EXPECT_TRUE(about->isVisible());

  EXPECT_EQ(About::getAbout(&profile), about) << "one window per process";
  about->ok();
  EXPECT_FALSE(about->isVisible());
  About::releaseAbout();
}

TEST_F(ShellTest, AboutWithoutProductFilesIsEmpty) {
  CProfile profile((earmark::test::caseDir() + "/nothing-here").c_str());
  About* about = About::getAbout(&profile);
  EXPECT_TRUE(about->strCaption().isEmpty());
  EXPECT_TRUE(about->strWeb().isEmpty());
  // isVisibleTo tells whether the button would show if the window did, so the result does not
  // depend on the window being shown.
  EXPECT_FALSE(about->findChild<QAbstractButton*>("btnWeb")->isVisibleTo(about));
  About::releaseAbout();
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

TEST_F(ShellTest, MissingHelpPageIsReported) {
  Tool::setExePath(earmark::test::caseDir());  // an app folder without help/
  MainControl control(&delegate);
  control.openHelp();
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_EQ(alerts->shown()[0].text, "The help page [" + earmark::test::caseDir() +
                                         "/help/index.html] could not be opened.");
}

}  // namespace
}  // namespace shelltest
