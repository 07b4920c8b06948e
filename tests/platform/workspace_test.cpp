#include "Workspace.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

// Refusals only: a successful reveal or open would start a desktop program.
TEST(Workspace, RefusesMissingPathsAndForeignSchemes) {
  const std::string missing = earmark::test::caseDir() + "/no-such-file.wav";
  EXPECT_FALSE(platform::revealInFileManager(missing));
  EXPECT_FALSE(platform::revealInFileManager(""));
  EXPECT_FALSE(platform::openWithDefaultApplication(missing));
  EXPECT_FALSE(platform::openURL("javascript:alert(1)"));
  EXPECT_FALSE(platform::openURL("smb://host/share"));
  EXPECT_FALSE(platform::openURL(""));
}

}  // namespace
