// The update journal: before TAUpdate overwrites a record in place, the
// record as it was goes to a small file beside the data file (its name with
// the extension JNL: ESTIMATE.JNL) and is flushed; after the overwrite is
// flushed the journal is marked done and flushed again. An update cut short
// by a crash or a power loss therefore leaves either the new record whole
// or a journal that puts the old one back whole: the next open does that
// before anything else reads the record.
//
// The journal holds one entry (integers little-endian):
//
//   offset   size  field
//        0      4  Mark      kPending while the update may be cut short; 0 after it
//        4      4  RecordNo  the record being overwritten
//        8      2  RecSize   the data file's record size
//       10      R  Old       the record as it was, R = RecSize bytes
//   10 + R      4  Check     FNV-1a of bytes 4 .. 10 + R - 1
//
// An entry that is not whole (a journal cut short while it was written) is
// ignored: the overwrite starts only after the entry is on the disk. The
// journal is open for the whole time the data set is, made afresh when it
// is opened (in a folder where no file can be made an existing journal is
// used, and without one updates are written in place), and removed at the
// close unless an update is still pending in it.
#include <cstring>

#include "store/internal.h"

namespace store {
namespace {

constexpr int32_t kPending = 0x314A5143;  // "CQJ1"
constexpr int kMark = 0;
constexpr int kRecordNo = 4;
constexpr int kRecSize = 8;
constexpr int kOld = 10;
constexpr int kEntryHead = kOld;  // bytes before the old record
constexpr int kCheckSize = 4;
static_assert(kEntryHead + MaxDataRecSize + kCheckSize <= UINT16_MAX);

uint32_t Fnv1a(uint32_t hash, const uint8_t* bytes, int size) {
  for (int i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}
constexpr uint32_t kFnvStart = 2166136261u;

// Reads `size` bytes at `offset` of an open handle; false when fewer came.
bool ReadAt(int32_t handle, int64_t offset, void* buffer, int32_t size) {
  FileLayer& layer = CurrentFileLayer();
  int32_t transferred = 0;
  return layer.Position(handle, offset) == 0 && layer.Read(handle, buffer, size, transferred) == 0 &&
         transferred == size;
}

void MarkDone(DataFile& journal) {
  const uint8_t done[4] = {0, 0, 0, 0};
  PutRecPart(journal, 0, kMark, 4, done);
  FlushFile(journal);
}

}  // namespace

void SiblingName(char (&to)[67], const char* dataName, const char* extension) {
  CutName(to, dataName);
  char* dot = std::strrchr(to, '.');
  char* slash = std::strrchr(to, '/');
  size_t base = dot != nullptr && (slash == nullptr || dot > slash) ? static_cast<size_t>(dot - to) : std::strlen(to);
  size_t room = 66 - std::strlen(extension) - 1;
  if (base > room) base = room;
  to[base] = '.';
  std::strcpy(to + base + 1, extension);
}

void ReplayJournal(DataFile& data, DataFile& journal) {
  uint8_t head[kEntryHead];
  if (!ReadAt(journal.Handle, 0, head, kEntryHead) || GetInt32(head + kMark) != kPending) return;
  const int32_t n = GetInt32(head + kRecordNo);
  const int size = head[kRecSize] | head[kRecSize + 1] << 8;
  if (size != data.RecSize || n < 1 || n >= data.RecCount) return;
  uint8_t* old = State().WorkRecord;
  uint8_t check[kCheckSize];
  uint8_t link[4];
  if (!ReadAt(journal.Handle, kOld, old, size) || !ReadAt(journal.Handle, kOld + size, check, kCheckSize)) return;
  uint32_t hash = Fnv1a(Fnv1a(kFnvStart, head + kRecordNo, kOld - kRecordNo), old, size);
  if (static_cast<uint32_t>(GetInt32(check)) != hash) return;
  // Only a live record is ever updated, and nothing else changes it while
  // its entry is pending.
  if (GetInt32(old) != 0 || !ReadAt(data.Handle, int64_t{n} * data.RecSize, link, 4) || GetInt32(link) != 0) return;
  PutRec(data, n, old);
  FlushFile(data);
}

void OpenJournal(DataSet& set, bool replay) {
  DataFile& journal = set.Journal;
  journal = DataFile{};
  set.JournalPending = false;
  SiblingName(journal.Name, set.Data.Name, "JNL");
  journal.RecSize = static_cast<uint16_t>(kEntryHead + set.Data.RecSize + kCheckSize);
  journal.RecCount = 1;
  FileLayer& layer = CurrentFileLayer();
  if (replay && layer.Open(journal.Name, journal.Handle) == 0) {
    ReplayJournal(set.Data, journal);
    // Done with: a later change of the record must never be undone by it.
    MarkDone(journal);
  } else if (layer.CreateNew(journal.Name, journal.Handle) != 0) {
    journal.Handle = 0;  // no journal: updates are written in place
  }
}

void JournalUpdate(DataSet& set, int32_t n) {
  DataFile& journal = set.Journal;
  if (journal.Handle == 0) return;
  uint8_t* old = State().WorkRecord;
  GetRec(set.Data, n, old);
  const int size = set.Data.RecSize;
  uint8_t head[kEntryHead];
  PutInt32(head + kMark, kPending);
  PutInt32(head + kRecordNo, n);
  head[kRecSize] = static_cast<uint8_t>(size);
  head[kRecSize + 1] = static_cast<uint8_t>(size >> 8);
  uint8_t check[kCheckSize];
  PutInt32(check, static_cast<int32_t>(Fnv1a(Fnv1a(kFnvStart, head + kRecordNo, kOld - kRecordNo), old, size)));
  PutRecPart(journal, 0, 0, kEntryHead, head);
  PutRecPart(journal, 0, kOld, size, old);
  PutRecPart(journal, 0, kOld + size, kCheckSize, check);
  FlushFile(journal);
  set.JournalPending = true;
}

void EndUpdate(DataSet& set) {
  if (!set.JournalPending) return;
  MarkDone(set.Journal);
  set.JournalPending = false;
}

void CloseJournal(DataSet& set) {
  DataFile& journal = set.Journal;
  if (journal.Handle == 0) return;
  FileLayer& layer = CurrentFileLayer();
  layer.Close(journal.Handle);
  journal.Handle = 0;
  // An update still pending (the program stops in the middle of one) is put
  // back by the next open; a done journal is not needed any more.
  if (!set.JournalPending) layer.Remove(journal.Name);
}

}  // namespace store
