// The miscellaneous screen on its own: the filed items a revision shows and
// keeps by Enter and by an early X, and the length of an item's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_fixture.h"
#include "estimate/entry.h"
#include "estimate/record.h"

namespace entrytest {
namespace {

using estimate::Working;

struct Item {
  std::string text;
  std::string amount;
  bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Item& item) { return out << item.text << " " << item.amount; }

std::string Money(Real6 v) { return real6::FormatReal6(v, 1, 2); }

// The filed list: an item, one typed with an empty text, another, and the X
// that ended it.
const std::vector<Item> kFiled = {{"Catering", "350.00"}, {"", "25.00"}, {"Location permit", "120.00"}, {"X", "0.00"}};

class MiscRevision : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    Working.Estimate.ProjectName.set("ACME PRODUCTIONS");
    Working.ModifyMode = true;
  }
  static void File(const std::vector<Item>& items) {
    estimate::EstimateRecord& e = Working.Estimate;
    for (size_t k = 0; k < items.size(); ++k) {
      e.MiscText[k].set(items[k].text);
      e.MiscAmount[k] = R6(items[k].amount.c_str());
      e.MiscTotal = real6::Add(e.MiscTotal, e.MiscAmount[k]);
    }
  }
  // The items up to the last one with a text or an amount.
  static std::vector<Item> Items() {
    std::vector<Item> items;
    for (int k = 0; k < estimate::kMiscItems; ++k)
      items.push_back({Working.Estimate.MiscText[k].str(), Money(Working.Estimate.MiscAmount[k])});
    while (!items.empty() && items.back() == Item{"", "0.00"}) items.pop_back();
    return items;
  }
};

TEST_F(MiscRevision, ShowsEachFiledItemBeforeAnythingIsTyped) {
  File(kFiled);
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(8), Placed({{2, "1."}, {5, "Catering"}, {69, "$350.00"}}));
    EXPECT_EQ(s.TrimmedRow(9), Placed({{2, "2."}, {69, "$25.00"}}));
    EXPECT_EQ(s.TrimmedRow(10), Placed({{2, "3."}, {5, "Location permit"}, {69, "$120.00"}}));
    EXPECT_EQ(s.TrimmedRow(11), Placed({{2, "4."}, {5, "X"}}));
    EXPECT_EQ(s.TrimmedRow(12), "");
    EXPECT_EQ(s.CursorX(), 5);
    EXPECT_EQ(s.CursorY(), 8);
  });
  keys.Line("x");
  Run([] { estimate::EnterMiscExpenses(); });
}

// Each case types its lines over the filed list; the list, its total and the
// step back are what the revision files.
TEST_F(MiscRevision, KeepsWhatIsNotTypedAgain) {
  struct Case {
    const char* what;
    std::vector<Item> filed;
    std::vector<std::string> lines;
    std::vector<Item> items;
    const char* total;
    bool goBack;
  };
  const Case cases[] = {
      {"Enter through", kFiled, {"", "", "", "", "", "", ""}, kFiled, "495.00", false},
      {"X at the first item", kFiled, {"X"}, kFiled, "495.00", false},
      // The X typed over an item keeps it, like a category line where X is typed.
      {"a new first item, then X", kFiled, {"Crew meals", "80", "x"},
       {{"Crew meals", "80.00"}, {"", "25.00"}, {"Location permit", "120.00"}, {"X", "0.00"}}, "225.00", false},
      {"a new amount, a blank line keeping another", kFiled, {"", "400", "Permit", "  ", "", "", ""},
       {{"Catering", "400.00"}, {"Permit", "25.00"}, {"Location permit", "120.00"}, {"X", "0.00"}}, "545.00", false},
      {"a word that is not a number asked again, then kept", kFiled, {"", "lots", "", "X"}, kFiled, "495.00", false},
      {"an item in place of the X that ended the list", kFiled, {"", "", "", "", "", "", "Taxi", "15", "x"},
       {{"Catering", "350.00"}, {"", "25.00"}, {"Location permit", "120.00"}, {"Taxi", "15.00"}, {"x", "0.00"}},
       "510.00", false},
      // Only a 0 typed leads back to Post Production, and the item keeps its text.
      {"0 typed for the second amount", kFiled, {"", "", "", "0"},
       {{"Catering", "350.00"}, {"", "0.00"}, {"Location permit", "120.00"}, {"X", "0.00"}}, "470.00", true},
      {"a filed amount of 0 kept", {{"Catering", "0.00"}}, {"", "", "x"}, {{"Catering", "0.00"}, {"x", "0.00"}},
       "0.00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    keys = HeadlessBackend();
    SetUp();
    File(c.filed);
    for (const std::string& line : c.lines) keys.Line(line);
    Run([] { estimate::EnterMiscExpenses(); });
    EXPECT_EQ(Items(), c.items);
    EXPECT_EQ(Money(Working.Estimate.MiscTotal), c.total);
    EXPECT_EQ(Working.GoBack, c.goBack);
  }
}

// Ten filed items: Enter through all of them ends with the closing prompt,
// each row showing its item as filed.
TEST_F(MiscRevision, TenFiledItemsKeptByEnter) {
  std::vector<Item> ten;
  for (int k = 1; k <= 10; ++k) ten.push_back({"item " + std::to_string(k), std::to_string(k) + ".00"});
  File(ten);
  for (int k = 0; k < 20; ++k) keys.Line("");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(BannerText(s, 25), "Press <Enter> to continue...");
    EXPECT_EQ(s.TrimmedRow(9), Placed({{2, "2."}, {5, "item 2"}, {69, "$2.00"}}));
    EXPECT_EQ(s.TrimmedRow(17), Placed({{1, "10."}, {5, "item 10"}, {69, "$10.00"}}));
    EXPECT_EQ(s.Text(58, 1, 17), "Total $     55.00");
  });
  keys.Line("");
  Run([] { estimate::EnterMiscExpenses(); });
  EXPECT_EQ(Items(), ten);
}

// An item's text stops at the 55 characters it holds, on the screen as on file.
TEST_F(EntryTest, MiscTextTakesNoMoreThanItHolds) {
  const std::string typed = std::string(55, 'm') + "0123456789";
  keys.Type(typed);
  keys.Check([](const HeadlessBackend& s) { EXPECT_EQ(s.TrimmedRow(8), " 1. " + std::string(55, 'm')); });
  keys.Type("\r").Line("12").Line("x");
  Run([] { estimate::EnterMiscExpenses(); });
  EXPECT_EQ(Working.Estimate.MiscText[0].str(), std::string(55, 'm'));
}

}  // namespace
}  // namespace entrytest
