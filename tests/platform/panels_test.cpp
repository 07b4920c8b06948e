#include "Panels.h"

#include <gtest/gtest.h>

namespace {

TEST(Panels, AnswererSeesTheRequestAndAnswers) {
  std::vector<platform::PanelRequest> seen;
  platform::setPanelAnswerer([&](const platform::PanelRequest& r) {
    seen.push_back(r);
    return r.kind == platform::PanelKind::Save ? std::vector<std::string>{"/tmp/out.wav"}
                                               : std::vector<std::string>{"/a", "/b"};
  });
  platform::PanelRequest open;
  open.title = "Browse";
  open.chooseFiles = false;
  open.chooseDirectories = true;
  open.kind = platform::PanelKind::Save;  // the call decides the kind
  EXPECT_EQ(platform::runOpenPanel(open), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(platform::runSavePanel(platform::PanelRequest{}), "/tmp/out.wav");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, platform::PanelKind::Open);
  EXPECT_EQ(seen[0].title, "Browse");
  EXPECT_TRUE(seen[0].chooseDirectories);
  EXPECT_EQ(seen[1].kind, platform::PanelKind::Save);

  platform::setPanelAnswerer([](const platform::PanelRequest&) { return std::vector<std::string>{}; });
  EXPECT_EQ(platform::runSavePanel(platform::PanelRequest{}), "") << "cancel gives no path";
  platform::setPanelAnswerer(nullptr);
  EXPECT_FALSE(platform::panelAnswerer());
}

}  // namespace
