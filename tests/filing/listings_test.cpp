// The estimate listings of the Utilities menu: every estimate in full with
// the count, and the paged list of names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "filing_fixture.h"

namespace filingtest {
namespace {

using fixture::NamedEstimate;

std::string Project(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "PROJECT %02d", n);
  return name;
}

// n estimates filed in an order other than their names'.
std::vector<EstimateRecord> Projects(int n) {
  std::vector<EstimateRecord> all;
  for (int i = n; i >= 1; i -= 2) all.push_back(NamedEstimate(Project(i)));
  for (int i = n - 1; i >= 1; i -= 2) all.push_back(NamedEstimate(Project(i)));
  return all;
}

// The snapshots the name list waited on (the banner it draws is its mark).
std::vector<const console::Snapshot*> NameListWaits(const HeadlessBackend& keys) {
  return ScreensTitled(keys, "View Project Estimate Names");
}

TEST_F(FilingTest, NameListOf24WaitsAfter23AndShowsTheLastAloneOnRow2) {
  Seed(Projects(24));
  keys.Type("u").Type("n").Type("\r").Type("\r").Type("x");
  RunProgram();
  auto waits = NameListWaits(keys);
  ASSERT_EQ(waits.size(), 2u);
  const console::Screen& page = waits[0]->screen;
  for (int i = 1; i <= 23; ++i) EXPECT_EQ(RowText(page, i + 1), Project(i)) << "row " << i + 1;
  EXPECT_NE(RowText(page, 25).find("Press <Enter> to continue..."), std::string::npos);
  EXPECT_EQ(page.at(1, 2).attr, 0x07) << "names in light grey";

  const console::Screen& last = waits[1]->screen;
  EXPECT_EQ(RowText(last, 2), Project(24));
  EXPECT_EQ(RowText(last, 3), "");
  EXPECT_EQ(RowText(last, 4), "24 total estimates.");
  EXPECT_EQ(last.at(1, 4).attr, 0x0f);
  EXPECT_EQ(FiledNames().size(), 24u);
}

TEST_F(FilingTest, NameListOf23HasNoPageWaitAndScrollsForTheCount) {
  Seed(Projects(23));
  keys.Type("u").Type("n").Type("\r").Type("x");
  RunProgram();
  // The only wait of the list is the one after the count. The two line ends
  // after row 24 and the one after the count scroll the screen up twice.
  std::vector<const console::Snapshot*> waits;
  for (const auto& snap : keys.Snapshots())
    if (RowText(snap.screen, 24) == "23 total estimates.") waits.push_back(&snap);
  ASSERT_EQ(waits.size(), 1u);
  const console::Screen& s = waits[0]->screen;
  EXPECT_EQ(RowText(s, 1), Project(2));
  EXPECT_EQ(RowText(s, 22), Project(23));
  EXPECT_EQ(RowText(s, 23), "");
  EXPECT_EQ(NameListWaits(keys).size(), 0u) << "the banner has scrolled away";
}

TEST_F(FilingTest, FullListingShowsEveryEstimateInNameOrderThenTheCount) {
  Seed({NamedEstimate("CHARLIE"), NamedEstimate("ALPHA"), NamedEstimate("BRAVO")});
  keys.Type("u").Type("l");
  for (int i = 0; i < 3; ++i) ViewNineScreens(keys);
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(s.TrimmedRow(13), std::string(29, ' ') + "3 total estimates.") << s.Picture();
        EXPECT_EQ(s.AttrAt(2, 1) & 0x0f, console::Green);
      })
      .Type("\r")
      .Type("x");
  RunProgram();
  std::vector<std::string> viewed;
  for (const console::Snapshot* snap : ScreensTitled(keys, "View Estimate")) viewed.push_back(BannerText(snap->screen, 3));
  EXPECT_EQ(viewed, (std::vector<std::string>{"ALPHA", "BRAVO", "CHARLIE"}));
  EXPECT_EQ(ScreensTitled(keys, "Summarized Estimate").size(), 3u);
}

TEST_F(FilingTest, BothListingsOfAnEmptyDataSetReturnAtOnce) {
  keys.Type("u").Type("l").Type("u").Type("n").Type("x");
  RunProgram();
  EXPECT_EQ(keys.LastSnapshotShowing("total estimates."), nullptr);
  EXPECT_EQ(keys.LastSnapshotShowing("Press <Enter> to continue..."), nullptr);
  EXPECT_TRUE(FiledNames().empty());
}

}  // namespace
}  // namespace filingtest
