// The checker: validates a whole data set on disk, reporting the first
// thing that is wrong, without a fatal stop and without the page stack.
//
// It reads each record once (and of a live one no more than its link and
// key) and keeps a few bits of each, so that what it holds does not grow
// with what it reads beyond a bit per record and page:
//   1. both headers, and both free chains, followed from their heads
//      (marking the records on them);
//   2. the tree, in key order: each page once, each key against the one
//      before it, and the record each key names, read there and judged free
//      or live by the repair's rule (marking it indexed);
//   3. the records the tree did not name (the free ones, and any a change
//      cut short left behind), read and judged;
//   4. the pages neither in the tree nor free.
// What is wrong is kept per kind of problem, the first of each in the order
// the checks meet it, and the report names the first in this order: the
// files and chains, the tree's shape, a key out of step with its record (in
// key order), a live record not indexed, a record whose state is wrong (in
// record order), a page neither in the tree nor free.
//
// What the log touched (CheckScope::WhatTheLogTouched). Where the log's
// header vouches for the files as a clean close left them and its whole
// batches are for them as they stand, every record the batches did not touch
// is as it was then, sound. Steps 1 and 4 are as ever, and step 2 walks the
// whole tree as ever (the index is a small part of the set) but reads a
// record only where a touched page names it or the record is touched itself;
// step 3 judges only the touched records. What that leaves unread is sound:
// a key of an untouched page names what it named when the files were
// vouched for, a record untouched is what it was, a record that the chain
// reaches now and did not then must have been touched (an untouched live
// record's link is 0, which ends a chain). Then one count stands for the
// rest of step 3: the records neither indexed nor on the chain, none in a
// sound set, are those the keys and the chain leave over.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "store/file_check_internal.h"
#include "store/store_internal.h"

namespace store {
namespace {

struct Problem {
  CheckProblem kind = CheckProblem::None;
  std::string reason;
};

struct Checker {
  Checker(const char* dataName_, uint16_t recSize_, const char* indexName_, uint8_t keyLength_, KeyFunction keyOf_,
          CheckAccess access_, CheckScope scope_)
      : dataName(dataName_), recSize(recSize_), indexName(indexName_), keyLength(keyLength_), keyOf(keyOf_),
        access(access_), scope(scope_) {}

  const char* dataName;
  uint16_t recSize;
  const char* indexName;
  uint8_t keyLength;
  KeyFunction keyOf;
  CheckAccess access;
  CheckScope scope;
  bool touchedOnly = false;  // reading only what the log touched (the scope, where it may)

  LogOverlay overlay;
  RawFile data, index;
  int32_t dataRecords = 0, indexPages = 0;
  int pageSize = 0;
  FileHeader dataHeader, indexHeader;
  Bits onChain;      // data records on the free chain
  Bits indexed;      // data records a key names
  Bits pageFree;     // index pages on the free chain
  Bits pageInTree;   // index pages the tree reaches
  Bits touchedRecords, touchedPages;  // what the log's batches write, when touchedOnly
  std::vector<uint8_t> record;           // one data record
  std::vector<uint8_t> pages;            // one page image per level of the walk
  Key lastKey;                           // the key before, in tree order
  bool anyKey = false;
  int32_t keys = 0;
  int leafDepth = 0;

  // The first problem of the files and of the tree's shape ends the check;
  // the others are gathered in their order until it is done.
  Problem fatal;
  Problem outOfStep;         // a key and its record
  Problem notIndexed;        // the lowest live record without a key
  Problem wrongState;        // the lowest record whose state is wrong
  int32_t wrongStateAt = INT32_MAX;
  Problem pageLeftOver;      // the lowest page neither in the tree nor free

  bool Fail(CheckProblem kind, const std::string& reason) {
    if (fatal.kind == CheckProblem::None) fatal = Problem{kind, reason};
    return false;
  }
  static void Note(Problem& problem, CheckProblem kind, const std::string& reason) {
    if (problem.kind == CheckProblem::None) problem = Problem{kind, reason};
  }

  // The header and the length of one file, and its free chain.
  bool CheckFile(RawFile& file, const char* name, int size, CheckProblem missing, CheckProblem noAccess,
                 CheckProblem wrongSize, CheckProblem damaged, CheckProblem tooShort, int32_t& records,
                 FileHeader& header, Bits& chain) {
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
    ChainWalk walk = WalkFreeChain(header, records, [&](int32_t n, int32_t& link) {
      uint8_t bytes[kLinkSize];
      if (!file.ReadAt(int64_t{n} * size, bytes, kLinkSize)) return false;
      link = RecordLink(bytes);
      return true;
    });
    if (!walk.whole) return Fail(damaged, Named(name) + walk.problem);
    chain = std::move(walk.onChain);
    return true;
  }

  bool IndexDamaged(const std::string& what) { return Fail(CheckProblem::IndexFileDamaged, Named(indexName) + what); }

  // A record whose state is wrong, kept when it is the lowest so far.
  void WrongState(int32_t n, CheckProblem kind, const std::string& what) {
    if (n >= wrongStateAt) return;
    wrongStateAt = n;
    wrongState = Problem{kind, Named(dataName) + "record " + std::to_string(n) + what};
  }

  // What the state of a judged record says beyond free or live: a free
  // record off the chain, a live one with a link, a free one with data.
  void JudgeState(int32_t n, const RecordVerdict& v) {
    if (v.free && !onChain[n]) return WrongState(n, CheckProblem::FreeRecordOffChain, " is free (" + std::string(v.why) + ") but not on the free chain");
    if (v.linkDamaged)
      return WrongState(n, CheckProblem::RecordLinkDamaged,
                        " is live but its link is " + std::to_string(RecordLink(record.data())) + ", not 0");
    if (v.free && v.holdsData) WrongState(n, CheckProblem::FreeRecordNotCleared, " is on the free chain but still holds data");
  }

  // Judges record n by the repair's rule, from as few of its bytes as that
  // needs: its first kKeyReach, which hold its link and its key, unless all
  // of those after the link are zeros (then whether it holds data at all is
  // for the rest to say). False when it cannot be read.
  bool Judge(int32_t n, RecordVerdict& v) {
    const int reach = std::min<int>(recSize, kKeyReach);
    const int64_t at = int64_t{n} * recSize;
    if (!data.ReadAt(at, record.data(), reach)) return false;
    bool known = reach == recSize;
    for (int i = kLinkSize; i < reach && !known; ++i) known = record[static_cast<size_t>(i)] != 0;
    if (!known && !data.ReadAt(at + reach, record.data() + reach, recSize - reach)) return false;
    v = JudgeRecord(record.data(), known ? reach : recSize, onChain[n], dataHeader.FreeHead, keyOf);
    return true;
  }

  // One key of the tree, in key order, and the record it names (read only
  // where `read`, or the record is one the log touched).
  bool CheckEntry(const uint8_t* item, const std::string& at, int i, bool read) {
    const int length = StoredKeyLength(item);
    if (length > keyLength)
      return IndexDamaged(at + " item " + std::to_string(i) + " has a key longer than " + std::to_string(keyLength));
    Key key;
    key.length = static_cast<uint8_t>(length);
    std::memcpy(key.text, ItemKeyChars(item), static_cast<size_t>(length));
    if (anyKey && KeyView(lastKey).compare(KeyView(key)) >= 0)
      return IndexDamaged(at + " item " + std::to_string(i) + " is out of key order");
    lastKey = key;
    anyKey = true;
    ++keys;
    ReportWork(1);
    if (outOfStep.kind != CheckProblem::None) return true;  // the first in key order is said
    const int32_t n = RecRef(item);
    const std::string keyText(KeyView(key));
    const std::string which = "record " + std::to_string(n);
    if (n < 1 || n >= dataRecords) {
      Note(outOfStep, CheckProblem::KeyWithoutRecord,
           Named(indexName) + "key '" + keyText + "' names " + which + ", outside " + dataName);
      return true;
    }
    if (indexed[n]) {
      Note(outOfStep, CheckProblem::KeyWithoutRecord, Named(indexName) + which + " is indexed twice");
      return true;
    }
    if (!read && !touchedRecords[n]) {
      indexed.Set(n);
      if (onChain[n])
        Note(outOfStep, CheckProblem::KeyWithoutRecord,
             Named(indexName) + "key '" + keyText + "' names free " + which + " (on the free chain)");
      return true;
    }
    RecordVerdict v;
    if (!Judge(n, v)) return Fail(CheckProblem::DataFileDamaged, Named(dataName) + which + " cannot be read");
    indexed.Set(n);
    if (v.free) {
      Note(outOfStep, CheckProblem::KeyWithoutRecord,
           Named(indexName) + "key '" + keyText + "' names free " + which + " (" + v.why + ")");
      return true;
    }
    JudgeState(n, v);
    Key held;
    keyOf(record.data(), held);
    ClipKey(held, keyLength);
    if (KeyView(held) != KeyView(key))
      Note(outOfStep, CheckProblem::KeyWithoutRecord,
           Named(dataName) + which + " holds key '" + std::string(KeyView(held)) + "', indexed as '" + keyText + "'");
    return true;
  }

  // Walks the subtree of a page in key order.
  bool Visit(int32_t page, int depth, bool root) {
    std::string at = "page " + std::to_string(page);
    if (page < 1 || page >= indexPages) return IndexDamaged("child page " + std::to_string(page) + " outside the file");
    if (pageFree[page]) return IndexDamaged(at + " is both in the tree and free");
    if (pageInTree[page]) return IndexDamaged(at + " is in the tree twice");
    if (depth > MaxLevels) return IndexDamaged("tree deeper than " + std::to_string(MaxLevels) + " levels");
    pageInTree.Set(page);
    uint8_t* p = pages.data() + static_cast<size_t>(depth - 1) * kPageImageSize;
    std::memset(p, 0, kPageImageSize);
    if (!index.ReadAt(int64_t{page} * pageSize, p, pageSize)) return IndexDamaged(at + " cannot be read");
    ExpandPage(p, keyLength);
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
    const bool read = !touchedOnly || touchedPages[page];
    for (int i = 1; i <= count; ++i) {
      if (!CheckEntry(ItemAt(p, i), at, i, read)) return false;
      if (!leaf && !Visit(ChildPage(ItemAt(p, i)), depth + 1, false)) return false;
    }
    return true;
  }

  // The records no key named: free ones must be on the chain and cleared,
  // live ones are not indexed.
  bool JudgeTheRest() {
    for (int32_t n = 1; n < dataRecords; ++n) {
      if (indexed[n]) continue;
      RecordVerdict v;
      if (!Judge(n, v))
        return Fail(CheckProblem::DataFileDamaged, Named(dataName) + "record " + std::to_string(n) + " cannot be read");
      ReportWork(1);
      if (!v.free) {
        Note(notIndexed, CheckProblem::RecordNotIndexed, Named(dataName) + "record " + std::to_string(n) + " is not indexed");
        continue;
      }
      JudgeState(n, v);
    }
    return true;
  }

  // Step 3 where only what the log touched is read: the touched records no
  // key named, judged, and the count of those left over.
  bool JudgeTheTouched() {
    for (int32_t n = 1; n < dataRecords; ++n) {
      if (!touchedRecords[n] || indexed[n]) continue;
      RecordVerdict v;
      if (!Judge(n, v))
        return Fail(CheckProblem::DataFileDamaged, Named(dataName) + "record " + std::to_string(n) + " cannot be read");
      if (!v.free) {
        Note(notIndexed, CheckProblem::RecordNotIndexed, Named(dataName) + "record " + std::to_string(n) + " is not indexed");
        continue;
      }
      JudgeState(n, v);
    }
    const int64_t leftOver = int64_t{dataRecords} - 1 - dataHeader.FreeCount - keys;
    if (leftOver > 0)
      Note(notIndexed, CheckProblem::RecordNotIndexed,
           Named(dataName) + std::to_string(leftOver) + (leftOver == 1 ? " record is" : " records are") +
               " neither indexed nor on the free chain");
    return true;
  }

  // Whether the scope lets the check read only what the log touched: a
  // whole run, for these files as their identities tell, after a header
  // that vouches for the files as it named them.
  bool MayReadOnlyTheTouched() const {
    return scope == CheckScope::WhatTheLogTouched && overlay.report.kind == LogReport::Kind::Changes &&
           overlay.toldByIdentity && overlay.vouched && overlay.forTag[kDataLogTag] && overlay.forTag[kIndexLogTag];
  }

  void MarkTouched() {
    touchedRecords.Assign(dataRecords);
    touchedPages.Assign(indexPages);
    for (const auto& [place, pieces] : overlay.pieces) {
      const auto [tag, n] = place;
      if (tag == kDataLogTag && n > 0 && n < dataRecords) touchedRecords.Set(n);
      if (tag == kIndexLogTag && n > 0 && n < indexPages) touchedPages.Set(n);
    }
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
    LoadLogOverlay(dataName, recSize, indexName, static_cast<uint16_t>(IndexRecordSize(keyLength)), overlay);
    if (overlay.report.kind == LogReport::Kind::Unusable) {
      const std::string logName = LogFileName(dataName);
      Fail(CheckProblem::LogUnusable, LogTrouble(overlay.report, logName.c_str()));
      return;
    }
    touchedOnly = MayReadOnlyTheTouched();
    // Read as the log's batches will leave the files.
    data.UseOverlay(&overlay, kDataLogTag, recSize);
    index.UseOverlay(&overlay, kIndexLogTag, IndexRecordSize(keyLength));
    if (!CheckFile(data, dataName, recSize, CheckProblem::DataFileMissing, CheckProblem::DataFileMissing,
                   CheckProblem::DataRecordSize, CheckProblem::DataFileDamaged, CheckProblem::DataFileTooShort,
                   dataRecords, dataHeader, onChain))
      return;
    pageSize = IndexRecordSize(keyLength);
    // An index that is there but cannot be opened for writing (no access,
    // a link) is not this program's to replace.
    if (!CheckFile(index, indexName, pageSize, CheckProblem::IndexFileMissing, CheckProblem::IndexFileNoAccess,
                   CheckProblem::IndexPageSize, CheckProblem::IndexFileDamaged, CheckProblem::IndexFileDamaged,
                   indexPages, indexHeader, pageFree))
      return;
    if (indexHeader.RootPage < 0 || indexHeader.RootPage >= indexPages) {
      IndexDamaged("root page " + std::to_string(indexHeader.RootPage) + " outside the file");
      return;
    }
    indexed.Assign(dataRecords);
    pageInTree.Assign(indexPages);
    if (touchedOnly) MarkTouched();
    record.assign(recSize, 0);
    pages.assign(static_cast<size_t>(MaxLevels) * kPageImageSize, 0);
    if (indexHeader.RootPage != 0 && !Visit(indexHeader.RootPage, 1, true)) return;
    if (!(touchedOnly ? JudgeTheTouched() : JudgeTheRest())) return;
    for (int32_t n = 1; n < indexPages; ++n)
      if (!pageFree[n] && !pageInTree[n]) {
        Note(pageLeftOver, CheckProblem::IndexFileDamaged,
             Named(indexName) + "page " + std::to_string(n) + " is neither in the tree nor free");
        break;
      }
  }

  // The problem the report names: the first of the files and the tree's
  // shape, else the first of the others in their order.
  const Problem& First() const {
    for (const Problem* p : {&fatal, &outOfStep, &notIndexed, &wrongState, &pageLeftOver})
      if (p->kind != CheckProblem::None) return *p;
    return fatal;
  }
};

}  // namespace

CheckResult CheckDataSet(const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength,
                         KeyFunction keyOf, CheckAccess access, CheckScope scope) {
  // Every data record is read once (by its key, or after the walk of the
  // tree); a log that holds batches adds a pass over both files, unless
  // their identities tell that it is theirs.
  WorkCount work(RecordsIn(dataName, recSize) - 1);
  Checker checker(dataName, recSize, indexName, keyLength, keyOf, access, scope);
  checker.Run();
  const Problem first = checker.First();
  CheckResult result;
  result.problem = first.kind;
  result.reason = first.reason;
  if (result.Consistent()) result.records = checker.keys;
  result.whole = !checker.touchedOnly;
  result.log = checker.overlay.report;
  return result;
}

}  // namespace store
