// The working estimate and its flags.
#include "estimate/record.h"

#include <cstring>

#include "console/text.h"
#include "ratecard/ratecard.h"

namespace estimate {

WorkingState Working;

void ResetEstimateState() {
  std::memset(static_cast<void*>(&Working.Estimate), 0, sizeof Working.Estimate);
  Working.GoBack = false;
  Working.ModifyMode = false;
  Working.ViewMode = false;
  Working.SingleSectionMode = false;
  for (Real6& rate : Working.ChosenRates) rate = Real6{};
  ratecard::ResetRateCardState();
  console::SetScreenChoices({});
}

void ClearEstimate() {
  EstimateRecord& e = Working.Estimate;
  // Zero every byte first, so that no record carries fragments of an
  // earlier estimate in the unused bytes of its texts.
  std::memset(static_cast<void*>(&e), 0, sizeof e);
  Working.GoBack = false;
  Working.ModifyMode = false;
  std::memset(e.StoreLink, 0, sizeof e.StoreLink);
  e.ProjectName.clear();
  for (Real6& total : e.CategoryTotal) total = Real6{};
  e.MiscTotal = Real6{};
  e.EstimateTotal = Real6{};
  e.ClientName.clear();
  for (auto& line : e.ClientAddress) line.clear();
  e.ContactName.clear();
  e.ContactPhone.clear();
  for (auto& line : e.Remark) line.clear();
  e.EstimateDate.clear();
  e.StartDate.clear();
  e.CompletionDate.clear();
  e.EstimateBy.clear();
  ratecard::ClearItemNames();
  for (int i = 0; i < kLines; ++i) {
    e.LineRate[i] = Real6{};
    e.LineUnits[i] = Real6{};
    e.LineNumber[i] = Real6{};
    e.LineAmount[i] = Real6{};
  }
  for (int k = 0; k < kMiscItems; ++k) {
    e.MiscText[k].clear();
    e.MiscAmount[k] = Real6{};
  }
}

}  // namespace estimate
