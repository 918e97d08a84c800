/*
 * Runs the store's checker over the data file and index first, and walks the set for names only if
 * that passes, so an inconsistent set gives a reason and no names.
 */
#include "filed_set.h"

#include <cstdint>

#include "store/store.h"

namespace termtest {
namespace {

constexpr const char* kData = "ESTIMATE.DAT";
constexpr const char* kIndex = "ESTIMATE.IDX";
constexpr uint16_t kRecordSize = 4092;
constexpr uint8_t kKeyLength = 80;

// The project name: a length byte at offset 4, then the characters.
void ProjectName(const uint8_t* record, store::Key& key) {
  // A length byte above 80, say 200 in a damaged record, is cut to 80, so the key takes nothing
  // past offset 84.
  int length = record[4] > kKeyLength ? kKeyLength : record[4];
  store::SetKey(key, std::string_view(reinterpret_cast<const char*>(record + 5), static_cast<size_t>(length)));
}

}  // namespace

FiledSet ReadFiledSet() {
  FiledSet filed;
  store::InitStore();
  store::CheckResult check = store::CheckDataSet(kData, kRecordSize, kIndex, kKeyLength, &ProjectName);
  filed.consistent = check.Consistent();
  filed.problem = check.reason;
  if (!filed.consistent) return filed;
  store::DataSet set;
  store::TAOpen(set, kData, kRecordSize, kIndex, kKeyLength);
  if (store::StoreOK() != 1) {
    filed.consistent = false;
    filed.problem = "the data set does not open";
    return filed;
  }
  store::TARewind(set);
  std::vector<uint8_t> record(kRecordSize);
  for (;;) {
    store::Key key;
    store::TANext(set, record.data(), key);
    // Tested before the key is used: the step that ends the walk must not add a name.
    if (store::StoreOK() != 1) break;
    filed.names.emplace_back(store::KeyView(key));
  }
  store::TAClose(set);
  return filed;
}

}  // namespace termtest
