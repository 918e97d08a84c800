// The estimate record: the one working estimate of the program and, byte for
// byte, a record of ESTIMATE.DAT. Texts are a length byte and the characters;
// multi-byte integers are little-endian; numbers are Real6.
//
//   offset size  field
//        0    4  StoreLink          kept 0; the store's free-chain link in freed records
//        4   81  ProjectName        text, 80; upper case; the key
//       85   26  ClientName         text, 25
//      111  153  ClientAddress 1-3  3 x text, 50
//      264   26  ContactName        text, 25
//      290   15  ContactPhone       text, 14
//      305  153  Remark 1-3         3 x text, 50
//      458   20  EstimateDate       text, 19
//      478   20  StartDate          text, 19
//      498   20  CompletionDate     text, 19
//      518   26  EstimateBy         text, 25
//      544  720  LineRate 1-120     Real6 each
//     1264  720  LineUnits 1-120
//     1984  720  LineNumber 1-120   (0 for Tape lines)
//     2704  720  LineAmount 1-120
//     3424  560  MiscText 1-10      10 x text, 55
//     3984   60  MiscAmount 1-10
//     4044   36  CategoryTotal 1-6  Personnel, Tape, Production, Duplication, Remote, Post Production
//     4080    6  MiscTotal
//     4086    6  EstimateTotal
//     4092       end
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ratecard/category.h"
#include "real6/real6.h"

namespace estimate {

// A stored text of capacity N: a length byte, then N bytes of characters.
template <int N>
struct Text {
  uint8_t length = 0;
  char chars[N] = {};

  static constexpr int kCapacity = N;
  // The text, its length clamped to the capacity (a damaged record may claim more).
  std::string str() const { return std::string(chars, length > N ? N : length); }
  // Stores the text, cut to the capacity.
  void set(std::string_view text) {
    size_t n = text.size() > static_cast<size_t>(N) ? N : text.size();
    length = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) chars[i] = text[i];
  }
  void clear() { length = 0; }
};

using real6::Real6;

// Line i (1-120) of an estimate is priced from slot i of the rate card, so
// the lines fall into the categories as the slots do.
constexpr int kLines = ratecard::kSlots;
constexpr int kMiscItems = 10;
constexpr int kRecordSize = 4092;
constexpr int kProjectNameLength = 80;

struct EstimateRecord {
  uint8_t StoreLink[4];
  Text<80> ProjectName;
  Text<25> ClientName;
  Text<50> ClientAddress[3];
  Text<25> ContactName;
  Text<14> ContactPhone;
  Text<50> Remark[3];
  Text<19> EstimateDate;
  Text<19> StartDate;
  Text<19> CompletionDate;
  Text<25> EstimateBy;
  Real6 LineRate[kLines];    // line i (1-based) is LineRate[i - 1]
  Real6 LineUnits[kLines];
  Real6 LineNumber[kLines];
  Real6 LineAmount[kLines];
  Text<55> MiscText[kMiscItems];
  Real6 MiscAmount[kMiscItems];
  Real6 CategoryTotal[ratecard::kCategories];  // by ratecard::IndexOf
  Real6 MiscTotal;
  Real6 EstimateTotal;
};

static_assert(sizeof(EstimateRecord) == kRecordSize);
static_assert(offsetof(EstimateRecord, ProjectName) == 4);
static_assert(offsetof(EstimateRecord, ClientName) == 85);
static_assert(offsetof(EstimateRecord, ClientAddress) == 111);
static_assert(offsetof(EstimateRecord, ContactName) == 264);
static_assert(offsetof(EstimateRecord, ContactPhone) == 290);
static_assert(offsetof(EstimateRecord, Remark) == 305);
static_assert(offsetof(EstimateRecord, EstimateDate) == 458);
static_assert(offsetof(EstimateRecord, StartDate) == 478);
static_assert(offsetof(EstimateRecord, CompletionDate) == 498);
static_assert(offsetof(EstimateRecord, EstimateBy) == 518);
static_assert(offsetof(EstimateRecord, LineRate) == 544);
static_assert(offsetof(EstimateRecord, LineUnits) == 1264);
static_assert(offsetof(EstimateRecord, LineNumber) == 1984);
static_assert(offsetof(EstimateRecord, LineAmount) == 2704);
static_assert(offsetof(EstimateRecord, MiscText) == 3424);
static_assert(offsetof(EstimateRecord, MiscAmount) == 3984);
static_assert(offsetof(EstimateRecord, CategoryTotal) == 4044);
static_assert(offsetof(EstimateRecord, MiscTotal) == 4080);
static_assert(offsetof(EstimateRecord, EstimateTotal) == 4086);

// The working estimate and the four context flags.
struct WorkingState {
  EstimateRecord Estimate{};
  bool GoBack = false;             // the operator asked for the previous section
  bool ModifyMode = false;         // a filed estimate is being revised (set by the filing's Modify)
  bool ViewMode = false;           // category and misc screens are for display only (ScopedFlag)
  bool SingleSectionMode = false;  // one section from the Create Estimate menu
  // The rates of the rate group chosen for this entry, line by line. A line
  // takes its rate from here when it is priced; a new estimate takes them
  // all at once, a revision only in the lines it prices again, so that a
  // line it passes by keeps the rate its filed amount was priced at.
  Real6 ChosenRates[kLines]{};
};

extern WorkingState Working;

// A flag of the working state set for as long as the scope lasts:
//   { ScopedFlag viewing(Working.ViewMode); ... }
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = false; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
};

// Back to the start of a run: the working estimate all zero, every flag
// off, and the rate card's state reset (ratecard::ResetRateCardState).
void ResetEstimateState();

// Empties the working estimate (all 4092 bytes zero, then every field empty
// and every number 0) and the rate card's item names; clears GoBack and
// ModifyMode. ViewMode, SingleSectionMode, the group rates and the chosen
// rate group stay as they are.
void ClearEstimate();

}  // namespace estimate
