// The checker: validates a whole data set on disk, reporting the first
// thing that is wrong, without a fatal stop and without the page stack.
#include <cstring>
#include <string>
#include <vector>

#include "store/file_check_internal.h"
#include "store/store_internal.h"

namespace store {
namespace {

struct Problem {
  CheckProblem kind;
  std::string reason;
};

// Record states, per file.
enum : uint8_t { kUnseen = 0, kFree = 1, kUsed = 2 };

struct Checker {
  Checker(const char* dataName_, uint16_t recSize_, const char* indexName_, uint8_t keyLength_, KeyFunction keyOf_,
          CheckAccess access_)
      : dataName(dataName_), recSize(recSize_), indexName(indexName_), keyLength(keyLength_), keyOf(keyOf_),
        access(access_) {}

  const char* dataName;
  uint16_t recSize;
  const char* indexName;
  uint8_t keyLength;
  KeyFunction keyOf;
  CheckAccess access;

  LogOverlay overlay;
  RawFile data, index;
  int32_t dataRecords = 0, indexPages = 0;
  int pageSize = 0;
  std::vector<uint8_t> recordState, pageState;
  FileHeader dataHeader;
  std::vector<int32_t> dataLinks;
  std::vector<RecordVerdict> verdicts;  // per data record
  struct Entry {
    std::string key;
    int32_t record;
  };
  std::vector<Entry> entries;  // in tree order
  int leafDepth = 0;
  Problem problem{CheckProblem::None, {}};

  bool Fail(CheckProblem kind, const std::string& reason) {
    if (problem.kind == CheckProblem::None) problem = Problem{kind, reason};
    return false;
  }

  // The header, the length and the free chain of one file; marks the
  // records on the chain. Gives every record's link in `links`.
  bool CheckFile(RawFile& file, const char* name, int size, CheckProblem missing, CheckProblem noAccess,
                 CheckProblem wrongSize, CheckProblem damaged, CheckProblem tooShort, int32_t& records,
                 std::vector<uint8_t>& state, FileHeader& header, std::vector<int32_t>& links) {
    int code = file.Open(name, &file == &index && access == CheckAccess::ForChanges);
    if (code != 0)
      return Fail(code == 2 ? missing : noAccess,
                  Named(name) + "cannot be opened (" + std::to_string(code) + " " + IOErrorText(code) + ")");
    int64_t length = file.Length();
    if (length < 0) return Fail(damaged, Named(name) + "its length cannot be read");
    if (!file.ReadHeader(header)) return Fail(tooShort, Named(name) + "shorter than a file header");
    if (header.RecSize != size)
      return Fail(wrongSize, Named(name) + "made with record size " + std::to_string(header.RecSize) + ", not " +
                                 std::to_string(size));
    if (length < size) return Fail(tooShort, Named(name) + "shorter than its header record");
    if (length / size > INT32_MAX) return Fail(damaged, Named(name) + "too long");
    records = static_cast<int32_t>(length / size);
    state.assign(static_cast<size_t>(records), kUnseen);
    links.assign(static_cast<size_t>(records), 0);
    for (int32_t n = 1; n < records; ++n) {
      uint8_t link[kLinkSize];
      if (!file.ReadAt(int64_t{n} * size, link, kLinkSize))
        return Fail(damaged, Named(name) + "record " + std::to_string(n) + " cannot be read");
      links[n] = RecordLink(link);
    }
    ChainWalk walk = WalkFreeChain(links, header);
    if (!walk.whole) return Fail(damaged, Named(name) + walk.problem);
    for (int32_t n = 1; n < records; ++n)
      if (walk.onChain[n]) state[n] = kFree;
    return true;
  }

  bool IndexDamaged(const std::string& what) { return Fail(CheckProblem::IndexFileDamaged, Named(indexName) + what); }

  // Walks the subtree of a page in key order, collecting its entries.
  bool Visit(int32_t page, int depth, bool root) {
    std::string at = "page " + std::to_string(page);
    if (page < 1 || page >= indexPages) return IndexDamaged("child page " + std::to_string(page) + " outside the file");
    if (pageState[page] == kFree) return IndexDamaged(at + " is both in the tree and free");
    if (pageState[page] == kUsed) return IndexDamaged(at + " is in the tree twice");
    if (depth > MaxLevels) return IndexDamaged("tree deeper than " + std::to_string(MaxLevels) + " levels");
    pageState[page] = kUsed;
    std::vector<uint8_t> image(kPageImageSize, 0);
    if (!index.ReadAt(int64_t{page} * pageSize, image.data(), pageSize)) return IndexDamaged(at + " cannot be read");
    ExpandPage(image.data(), keyLength);
    const uint8_t* p = image.data();
    int count = ItemCount(p);
    int least = root ? 1 : MinItems;
    if (count < least || count > ItemsPerPage) return IndexDamaged(at + " holds " + std::to_string(count) + " items");
    bool leaf = FirstChild(p) == 0;
    for (int i = 1; i <= count; ++i)
      if ((ChildPage(ItemAt(p, i)) == 0) != leaf) return IndexDamaged(at + " is part leaf, part inner page");
    if (leaf) {
      if (leafDepth == 0) leafDepth = depth;
      if (depth != leafDepth) return IndexDamaged("leaves at depths " + std::to_string(leafDepth) + " and " + std::to_string(depth));
    }
    if (!leaf && !Visit(FirstChild(p), depth + 1, false)) return false;
    for (int i = 1; i <= count; ++i) {
      const uint8_t* item = ItemAt(p, i);
      if (StoredKeyLength(item) > keyLength)
        return IndexDamaged(at + " item " + std::to_string(i) + " has a key longer than " + std::to_string(keyLength));
      std::string key(reinterpret_cast<const char*>(ItemKeyChars(item)), StoredKeyLength(item));
      if (!entries.empty() && entries.back().key.compare(key) >= 0)
        return IndexDamaged(at + " item " + std::to_string(i) + " is out of key order");
      entries.push_back(Entry{key, RecRef(item)});
      if (!leaf && !Visit(ChildPage(item), depth + 1, false)) return false;
    }
    return true;
  }

  bool NotInStep(const std::string& what) { return Fail(CheckProblem::KeyWithoutRecord, what); }

  // Every record of the data file judged by the rule that the repair uses.
  bool JudgeRecords() {
    verdicts.resize(static_cast<size_t>(dataRecords));
    std::vector<uint8_t> record(recSize);
    for (int32_t n = 1; n < dataRecords; ++n) {
      if (!data.ReadAt(int64_t{n} * recSize, record.data(), recSize))
        return Fail(CheckProblem::DataFileDamaged, Named(dataName) + "record " + std::to_string(n) + " cannot be read");
      verdicts[n] = JudgeRecord(record.data(), recSize, recordState[n] == kFree, dataHeader.FreeHead, keyOf);
    }
    return true;
  }

  bool CheckEntries() {
    std::vector<uint8_t> record(recSize);
    for (const Entry& e : entries) {
      std::string which = "record " + std::to_string(e.record);
      if (e.record < 1 || e.record >= dataRecords)
        return NotInStep(Named(indexName) + "key '" + e.key + "' names " + which + ", outside " + dataName);
      if (verdicts[e.record].free)
        return NotInStep(Named(indexName) + "key '" + e.key + "' names free " + which + " (" +
                         verdicts[e.record].why + ")");
      if (recordState[e.record] == kUsed) return NotInStep(Named(indexName) + which + " is indexed twice");
      recordState[e.record] = kUsed;
      if (!data.ReadAt(int64_t{e.record} * recSize, record.data(), recSize))
        return Fail(CheckProblem::DataFileDamaged, Named(dataName) + which + " cannot be read");
      Key key;
      keyOf(record.data(), key);
      ClipKey(key, keyLength);
      if (KeyView(key) != e.key)
        return NotInStep(Named(dataName) + which + " holds key '" + std::string(KeyView(key)) + "', indexed as '" +
                         e.key + "'");
    }
    for (int32_t n = 1; n < dataRecords; ++n)
      if (recordState[n] == kUnseen && !verdicts[n].free)
        return Fail(CheckProblem::RecordNotIndexed, Named(dataName) + "record " + std::to_string(n) + " is not indexed");
    for (int32_t n = 1; n < dataRecords; ++n) {
      const RecordVerdict& v = verdicts[n];
      std::string which = Named(dataName) + "record " + std::to_string(n);
      if (v.free && recordState[n] != kFree)
        return Fail(CheckProblem::FreeRecordOffChain, which + " is free (" + v.why + ") but not on the free chain");
      if (v.linkDamaged)
        return Fail(CheckProblem::RecordLinkDamaged,
                    which + " is live but its link is " + std::to_string(dataLinks[n]) + ", not 0");
      if (v.free && v.holdsData)
        return Fail(CheckProblem::FreeRecordNotCleared, which + " is on the free chain but still holds data");
    }
    for (int32_t n = 1; n < indexPages; ++n)
      if (pageState[n] == kUnseen) return IndexDamaged("page " + std::to_string(n) + " is neither in the tree nor free");
    return true;
  }

  void Run() {
    if (recSize < MinRecSize || recSize > MaxDataRecSize) {
      Fail(CheckProblem::DataRecordSize, "record size " + std::to_string(recSize) + " out of range");
      return;
    }
    if (keyLength > MaxKeyLen) {
      Fail(CheckProblem::IndexPageSize, "key length " + std::to_string(keyLength) + " out of range");
      return;
    }
    overlay = LoadLogOverlay(dataName, recSize, indexName, static_cast<uint16_t>(IndexRecordSize(keyLength)));
    if (overlay.report.kind == LogReport::Kind::Unusable) {
      const std::string logName = LogFileName(dataName);
      Fail(CheckProblem::LogUnusable, LogTrouble(overlay.report, logName.c_str()));
      return;
    }
    // Read as the log's batches will leave the files.
    data.UseOverlay(&overlay, kDataLogTag, recSize);
    index.UseOverlay(&overlay, kIndexLogTag, IndexRecordSize(keyLength));
    FileHeader indexHeader;
    if (!CheckFile(data, dataName, recSize, CheckProblem::DataFileMissing, CheckProblem::DataFileMissing,
                   CheckProblem::DataRecordSize, CheckProblem::DataFileDamaged, CheckProblem::DataFileTooShort, dataRecords, recordState,
                   dataHeader, dataLinks))
      return;
    if (!JudgeRecords()) return;
    pageSize = IndexRecordSize(keyLength);
    std::vector<int32_t> pageLinks;
    // An index that is there but cannot be opened for writing (no access,
    // a link) is not this program's to replace.
    if (!CheckFile(index, indexName, pageSize, CheckProblem::IndexFileMissing, CheckProblem::IndexFileNoAccess,
                   CheckProblem::IndexPageSize,
                   CheckProblem::IndexFileDamaged, CheckProblem::IndexFileDamaged, indexPages, pageState, indexHeader,
                   pageLinks))
      return;
    if (indexHeader.RootPage < 0 || indexHeader.RootPage >= indexPages) {
      IndexDamaged("root page " + std::to_string(indexHeader.RootPage) + " outside the file");
      return;
    }
    if (indexHeader.RootPage != 0 && !Visit(indexHeader.RootPage, 1, true)) return;
    CheckEntries();
  }
};

}  // namespace

CheckResult CheckDataSet(const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength,
                         KeyFunction keyOf, CheckAccess access) {
  Checker checker(dataName, recSize, indexName, keyLength, keyOf, access);
  checker.Run();
  CheckResult result;
  result.problem = checker.problem.kind;
  result.reason = checker.problem.reason;
  if (result.Consistent()) result.records = static_cast<int32_t>(checker.entries.size());
  result.log = checker.overlay.report;
  return result;
}

}  // namespace store
