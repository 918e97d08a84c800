#include "filed_estimates.h"

#include <memory>
#include <string>

#include "estimate_fixture.h"
#include "book/estimate_set.h"
#include "store/store_hooks.h"

namespace testsupport {
namespace {

constexpr const char* kData = "ESTIMATE.DAT";
constexpr const char* kIndex = "ESTIMATE.IDX";

}  // namespace

FiledEstimates ReadFiledEstimates() {
  FiledEstimates filed;
  store::InitStore();
  store::CheckResult check = store::CheckDataSet(kData, estimate::kRecordSize, kIndex, 80, &book::EstimateKey);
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

void FileStraight(int count, bool thenKilled) {
  const std::unique_ptr<store::FileLayer> files = store::NewSystemFileLayer();
  const std::unique_ptr<store::FileLayer> fast = store::NewUnflushedLayer(*files);
  store::SetFileLayer(fast.get());
  store::InitStore();
  store::DataSet set;
  store::TACreate(set, kData, estimate::kRecordSize, kIndex, estimate::kProjectNameLength);
  // With count 3 and thenKilled, n runs from 0 to 3: three estimates are filed, the set is closed
  // and reopened at n == 3, and the fourth goes in with no close after it.
  const int last = thenKilled ? count + 1 : count;
  for (int n = 0; n < last; ++n) {
    if (n == count) {
      store::TAClose(set);
      store::TAOpen(set, kData, estimate::kRecordSize, kIndex, estimate::kProjectNameLength);
    }
    // 7919 shares no factor with 100000, so the names differ for n below 100000 yet arrive out of
    // order: n = 13 gives 102947, hence "JOB 2947".
    estimate::EstimateRecord e = fixture::NamedEstimate("JOB " + std::to_string(n * 7919 % 100000));
    store::Key key = store::MakeKey(e.ProjectName.str());
    store::TAInsert(set, &e, key);
  }
  if (!thenKilled) store::TAClose(set);
  // Both layers are destroyed on return, so the store must let go of them first.
  store::SetFileLayer(nullptr);  // killed: the files are left unclosed
}

}  // namespace testsupport
