#include "Workspace.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

// Refusals only: a successful reveal or open would start a desktop program.
TEST(Workspace, RefusesMissingPathsAndForeignSchemes) {
  const std::string missing = earmark::test::caseDir() + "/no-such-file.wav";
  EXPECT_FALSE(earmark::revealInFileManager(missing));
  EXPECT_FALSE(earmark::revealInFileManager(""));
  EXPECT_FALSE(earmark::openWithDefaultApplication(missing));
  EXPECT_FALSE(earmark::openURL("javascript:alert(1)"));
  EXPECT_FALSE(earmark::openURL("smb://host/share"));
  EXPECT_FALSE(earmark::openURL(""));
}

}  // namespace
