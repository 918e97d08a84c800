#include "estimate/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "card_in_memory.h"

namespace {

using estimate::ClearEstimate;
using estimate::Text;
using estimate::Working;

TEST(EstimateRecord, ClearEstimateEmptiesEverythingButTheViewFlags) {
  estimate::ResetEstimateState();
  // An earlier estimate in every byte, every flag on, a loaded card.
  std::memset(static_cast<void*>(&Working.Estimate), 0xA5, sizeof Working.Estimate);
  Working.GoBack = Working.ModifyMode = Working.ViewMode = Working.SingleSectionMode = true;
  for (auto& name : ratecardtest::CardInMemory().ItemName) name = "Camera Operator";
  const real6::Real6 rate = real6::Real6FromInt(250);
  ratecardtest::CardInMemory().GroupRate[1][7] = rate;
  ratecardtest::ChooseGroup(2);

  ClearEstimate();

  const auto* bytes = reinterpret_cast<const unsigned char*>(&Working.Estimate);
  for (int i = 0; i < estimate::kRecordSize; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_FALSE(Working.GoBack);
  EXPECT_FALSE(Working.ModifyMode);
  EXPECT_TRUE(Working.ViewMode);
  EXPECT_TRUE(Working.SingleSectionMode);
  for (int k = 0; k < ratecard::kSlots; ++k) ASSERT_EQ(ratecardtest::CardInMemory().ItemName[k], "") << "slot " << k + 1;
  EXPECT_EQ(ratecardtest::CardInMemory().GroupRate[1][7], rate);
  EXPECT_EQ(ratecard::SelectedGroupNumber(), 2);

  estimate::ResetEstimateState();
}

TEST(EstimateRecord, TextsAreCutToTheirCapacityAndReadClamped) {
  Text<5> t;
  struct Case {
    const char* stored;
    const char* read;
  };
  // The third text fills the capacity exactly; the fourth is cut from 8 characters to 5, and the
  // length must be that of the cut text.
  const Case cases[] = {{"", ""}, {"abc", "abc"}, {"abcde", "abcde"}, {"abcdefgh", "abcde"}};
  for (const Case& c : cases) {
    t.set(c.stored);
    EXPECT_EQ(t.str(), c.read) << c.stored;
    EXPECT_EQ(t.length, std::strlen(c.read));
  }
  // A damaged record may claim a longer text than its field holds.
  t.length = 200;
  // Reading must stop at the capacity of 5 even though the length says 200.
  EXPECT_EQ(t.str(), "abcde");

  estimate::EstimateRecord record{};
  std::string name(85, 'N');
  record.ProjectName.set(name);
  EXPECT_EQ(record.ProjectName.str(), name.substr(0, 80));
  // The cut text stays inside its field: the next field is untouched.
  EXPECT_EQ(record.ClientName.length, 0);
}

}  // namespace
