#include "filed_estimates.h"

#include "filing/filing.h"

namespace testsupport {
namespace {

constexpr const char* kData = "ESTIMATE.DAT";
constexpr const char* kIndex = "ESTIMATE.IDX";

}  // namespace

FiledEstimates ReadFiledEstimates() {
  FiledEstimates filed;
  store::InitStore();
  store::CheckResult check = store::CheckDataSet(kData, estimate::kRecordSize, kIndex, 80, &filing::EstimateKey);
  if (!check.Consistent()) filed.problem = "the data set does not pass the checker: " + check.reason;
  store::DataSet set;
  store::TAOpen(set, kData, estimate::kRecordSize, kIndex, 80);
  if (store::StoreOK() != 1) {
    filed.problem += filed.problem.empty() ? "the data set does not open" : "; it does not open";
    return filed;
  }
  store::TARewind(set);
  for (;;) {
    estimate::EstimateRecord e{};
    store::Key key;
    store::TANext(set, &e, key);
    if (store::StoreOK() != 1) break;
    filed.estimates.push_back(e);
    filed.keys.emplace_back(store::KeyView(key));
  }
  store::TAClose(set);
  return filed;
}

}  // namespace testsupport
