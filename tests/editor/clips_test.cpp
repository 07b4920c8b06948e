// Marking, the overlap rule, table edits, selection and deleting.
#include "editorClips.h"

#include <gtest/gtest.h>

namespace {

// Exercises editorClips without a window or player: tests set the start and end marks, cut them
// into clips with sliderCut, then edit, select or delete table rows. Marks and clips share one
// timeline in milliseconds, so kS is one second. A cut or an edit can remove other clips through
// the overlap rule, which is why many checks compare the whole list of ranges.
constexpr int64_t kS = 1000;

// Clips are made through the marks, as in the editor, so the overlap rule applies here too: a
// later pair that overlaps an earlier one removes it.
editorClips withClips(int64_t duration, std::vector<std::pair<int64_t, int64_t>> clips) {
  editorClips e;
  e.reset(duration, true, earmark::MovieTime::fromMilliseconds(duration));
  for (auto [s, t] : clips) {
    e.m_iStart = s;
    e.m_iEnd = t;
    e.sliderCut(-1);
  }
  return e;
}

std::vector<std::pair<int64_t, int64_t>> ranges(const editorClips& e) {
  std::vector<std::pair<int64_t, int64_t>> r;
  for (const audioClip& c : e.clips()) r.emplace_back(c.m_iStart(), c.m_iEnd());
  return r;
}

TEST(EditorMarks, SliderValueGivesTheMarkAndPlayablePosition) {
  editorClips e;
  e.reset(200 * kS, true, earmark::MovieTime::fromMilliseconds(200 * kS));
  // The slider value is a percentage of the duration: 25 of 200000 ms gives 50000. The player's
  // own position, 49990, is kept beside the mark and does not change it.
  EXPECT_EQ(e.mark(true, 25, earmark::MovieTime::fromMilliseconds(49990)), 50000);
  EXPECT_EQ(e.m_qtEdtStart.timeValue, 49990);
  EXPECT_FALSE(e.canTrim());
  EXPECT_EQ(e.mark(false, 50, std::nullopt), 100000);
  EXPECT_TRUE(e.canTrim());
  // A file that cannot be played keeps no player positions.
  editorClips silent;
  silent.reset(200 * kS, false, {});
  silent.mark(true, 10, earmark::MovieTime::fromMilliseconds(5));
  EXPECT_EQ(silent.m_qtEdtStart.timeValue, 0);
  EXPECT_EQ(silent.m_iStart, 20000);
}

// The new clip wins and the clips it overlaps are dropped whole, not trimmed. Touching is uneven:
// an existing clip that starts at 20 s, where the new one ends, is removed, while one that ends at
// 10 s, where the new one starts, stays.
TEST(EditorMarks, OverlapRule) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> existing;
    std::vector<std::pair<int64_t, int64_t>> after;
  };
  const Case cases[] = {
      {"start inside, wholly within, end inside",
       {{5 * kS, 12 * kS}, {12 * kS, 15 * kS}, {19 * kS, 30 * kS}},
       {{10 * kS, 20 * kS}}},
      {"new end at an existing start", {{20 * kS, 30 * kS}}, {{10 * kS, 20 * kS}}},
      {"new start at an existing end",
       {{5 * kS, 10 * kS}},
       {{5 * kS, 10 * kS}, {10 * kS, 20 * kS}}},
      {"empty clips never overlap", {{0, 0}}, {{0, 0}, {10 * kS, 20 * kS}}},
  };
  for (const Case& c : cases) {
    editorClips e = withClips(60 * kS, {});
    for (auto [s, t] : c.existing) {
      if (s == t) {
        // Equal times cannot be cut from marks, so an empty clip is added directly; it shows up as
        // the range 0 to 0.
        e.add();
        continue;
      }
      e.m_iStart = s;
      e.m_iEnd = t;
      e.sliderCut(-1);
    }
    e.m_iStart = 10 * kS;
    e.m_iEnd = 20 * kS;
    EXPECT_TRUE(e.sliderCut(-1)) << c.name;
    EXPECT_EQ(ranges(e), c.after) << c.name;
  }
}

TEST(EditorMarks, NoClipUnlessTheMarksMakeOne) {
  editorClips e = withClips(30 * kS, {});
  // The pairs are a negative start, equal marks, reversed marks and an end one second past the
  // 30-second file.
  for (auto [s, t] :
       std::vector<std::pair<int64_t, int64_t>>{{-1, 5}, {5, 5}, {6, 5}, {0, 31 * kS}}) {
    e.m_iStart = s;
    e.m_iEnd = t;
    EXPECT_FALSE(e.sliderCut(-1));
  }
  EXPECT_TRUE(e.clips().empty());
}

TEST(EditorTable, EditingATimeBeyondTheFileInvalidatesItAndKeepsTheClip) {
  editorClips e = withClips(60 * kS, {{10 * kS, 20 * kS}});
  ASSERT_TRUE(e.selectRows({0}));
  // Two minutes is beyond the 60-second file, so the start becomes -1 in the clip and in the mark
  // of the selected row. The typed text stays for the user to correct, but the clip no longer
  // counts as valid.
  e.setEditObjectValue("00:02:00.000", editorClips::Column::Start, 0);
  ASSERT_EQ(e.clips().size(), 1u);
  EXPECT_EQ(e.clips()[0].m_iStart(), -1);
  EXPECT_EQ(e.m_iStart, -1);
  EXPECT_EQ(e.clips()[0].m_strStart(), "00:02:00.000");
  EXPECT_EQ(e.clips()[0].m_strInterval(), "");
  EXPECT_FALSE(e.hasValidClip());
}

TEST(EditorTable, EditedClipRunsTheOverlapRuleAgainstTheOthers) {
  editorClips e = withClips(60 * kS, {{0, 5 * kS}, {10 * kS, 20 * kS}, {30 * kS, 40 * kS}});
  ASSERT_TRUE(e.selectRows({1}));
  // Moving the end from 20 s to 35 s makes the clip reach into the one at 30 s, which is removed.
  // The table is left with two rows, and row 1 shows index 2 because indexes count from one.
  e.setEditObjectValue("00:00:35.000", editorClips::Column::End, 1);
  EXPECT_EQ(ranges(e), (std::vector<std::pair<int64_t, int64_t>>{{0, 5 * kS}, {10 * kS, 35 * kS}}));
  EXPECT_EQ(e.handleEditTable(editorClips::Column::Index, 1), "2");
  EXPECT_EQ(e.handleEditTable(editorClips::Column::Interval, 1), "00:00:25.000");
  EXPECT_EQ(e.handleEditTable(editorClips::Column::Start, 2), "");
}

TEST(EditorTable, DeletingTheSelectedClipClearsItsMarks) {
  editorClips e = withClips(60 * kS, {{10 * kS, 20 * kS}, {30 * kS, 40 * kS}});
  ASSERT_TRUE(e.selectRows({0}));
  EXPECT_EQ(e.m_iPlayingClip, 0);
  e.deleteRows({0});
  EXPECT_EQ(e.m_iStart, -1);
  EXPECT_EQ(e.m_iEnd, -1);
  EXPECT_EQ(e.m_iPlayingClip, -1);
  EXPECT_EQ(ranges(e), (std::vector<std::pair<int64_t, int64_t>>{{30 * kS, 40 * kS}}));
  // A list of two rows is refused as a selection, even when both name the same existing row.
  EXPECT_FALSE(e.selectRows({0, 0}));
}

TEST(EditorTable, RunTakesValidClipsInStartOrderAndSelectionsAreFractions) {
  editorClips e = withClips(100 * kS, {{60 * kS, 80 * kS}, {20 * kS, 40 * kS}});
  // This adds an empty clip, which the run leaves out but the selections keep as 0 to 0.
  e.add();
  auto run = e.clipsForRun();
  ASSERT_EQ(run.size(), 2u);
  EXPECT_EQ(run[0].m_iStart(), 20 * kS);
  EXPECT_EQ(run[1].m_iStart(), 60 * kS);
  // Each key is a clip's start and each value its end, both divided by the duration: 60 s to 80 s
  // of 100 s gives 0.6 and 0.8.
  auto dic = e.dicSelections();
  EXPECT_FLOAT_EQ(dic.at(0.6f), 0.8f);
  EXPECT_FLOAT_EQ(dic.at(0.2f), 0.4f);
  EXPECT_FLOAT_EQ(dic.at(0.0f), 0.0f);
  // Clips play in table order from clip 0 when none was selected.
  EXPECT_EQ(e.firstClipToPlay(), 0);
}

TEST(EditorClip, CompareOrdersByStartThenEnd) {
  auto clip = [](int64_t s, int64_t t) { return audioClip(s, t, 100, false, {}, {}, {}); };
  // The start decides alone when it differs, so 1 to 5 comes before 2 to 3 although it ends later.
  // The end only breaks ties.
  EXPECT_EQ(compareAudioClip(clip(1, 5), clip(2, 3)), -1);
  EXPECT_EQ(compareAudioClip(clip(2, 3), clip(1, 5)), 1);
  EXPECT_EQ(compareAudioClip(clip(1, 3), clip(1, 5)), -1);
  EXPECT_EQ(compareAudioClip(clip(1, 5), clip(1, 3)), 1);
  EXPECT_EQ(compareAudioClip(clip(1, 5), clip(1, 5)), 0);
  EXPECT_EQ(clip(1, 5).m_strInterval(), "00:00:00.004");
  // The clip's file is 100 ms long, so an end at 500 is out of range and there is no interval to
  // show.
  EXPECT_EQ(clip(1, 500).m_strInterval(), "");
}

}  // namespace
