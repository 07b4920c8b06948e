/*
 * Puts an answerer in place of the open and save panels, then checks the request each call hands
 * it and how its paths come back: a list for open, a single path for save. The answerer outlives a
 * call, so the test takes it out at the end.
 */
#include "Panels.h"

#include <gtest/gtest.h>

namespace {

TEST(Panels, AnswererSeesTheRequestAndAnswers) {
  std::vector<earmark::PanelRequest> seen;
  // It holds `seen` by reference and so must be replaced before the test returns.
  earmark::setPanelAnswerer([&](const earmark::PanelRequest& r) {
    seen.push_back(r);
    return r.kind == earmark::PanelKind::Save ? std::vector<std::string>{"/tmp/out.wav"}
                                              : std::vector<std::string>{"/a", "/b"};
  });
  earmark::PanelRequest open;
  open.title = "Browse";
  open.chooseFiles = false;
  open.chooseDirectories = true;
  open.kind = earmark::PanelKind::Save;  // the call decides the kind
  EXPECT_EQ(earmark::runOpenPanel(open), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(earmark::runSavePanel(earmark::PanelRequest{}), "/tmp/out.wav");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, earmark::PanelKind::Open);
  EXPECT_EQ(seen[0].title, "Browse");
  EXPECT_TRUE(seen[0].chooseDirectories);
  EXPECT_EQ(seen[1].kind, earmark::PanelKind::Save);

  earmark::setPanelAnswerer(
      [](const earmark::PanelRequest&) { return std::vector<std::string>{}; });
  EXPECT_EQ(earmark::runSavePanel(earmark::PanelRequest{}), "") << "cancel gives no path";
  earmark::setPanelAnswerer(nullptr);
  EXPECT_FALSE(earmark::panelAnswerer());
}

}  // namespace
