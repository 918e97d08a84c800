// The page stack: 19 page buffers shared by every open index, replaced
// least recently used first and written back when evicted, at a commit
// point or at close; and the index files whose pages they hold.
#include <cstring>

#include "store/store_internal.h"

namespace store {
namespace {

// Writes a buffer's page to its owner's file, packed to the owner's key
// length (through the work record, so the buffer keeps its image).
void WriteBack(PageBuffer& b) {
  IndexFile& owner = *b.Owner;
  // A key length of MaxKeyLen needs no packing, so the image goes out as it stands; a shorter one
  // is packed in the work record, whose earlier contents are lost.
  if (owner.KeyLength == MaxKeyLen) {
    PutRec(owner.File, b.PageNo, b.Image);
  } else {
    uint8_t* work = State().WorkRecord;
    std::memcpy(work, b.Image, kPageImageSize);
    CompactPage(work, owner.KeyLength);
    PutRec(owner.File, b.PageNo, work);
  }
  b.Dirty = 0;
}

// Makes the least recently used buffer free, writing it back first when dirty.
int TakeLeastRecentBuffer() {
  // The front of the use order is the least recent, because TouchBuffer moves numbers to the end.
  // The buffer stays at the front until the caller touches it, so without that call the next taker
  // would get the same buffer again.
  int number = State().PageUseOrder[0];
  PageBuffer& b = Buffer(number);
  if (b.Owner != nullptr && b.Dirty) WriteBack(b);
  b.Owner = nullptr;
  b.Dirty = 0;
  return number;
}

// A page just read from the file must have a shape the tree code can work
// on without reaching outside the page or the file.
bool PageHasShape(const IndexFile& index, const uint8_t* image) {
  int count = ItemCount(image);
  // Checked before the loop, which uses the count to step through the items of the image.
  if (count < 1 || count > ItemsPerPage) return false;
  int32_t pages = index.File.RecCount;
  // A zero first child marks a leaf, and then every other child must be zero too. In an inner page
  // each child must be a record after the header: with RecCount 5, pages 1 to 4 pass.
  bool leaf = FirstChild(image) == 0;
  auto childOk = [&](int32_t child) { return leaf ? child == 0 : child >= 1 && child < pages; };
  if (!childOk(FirstChild(image))) return false;
  for (int i = 1; i <= count; ++i) {
    const uint8_t* item = ItemAt(image, i);
    if (!childOk(ChildPage(item)) || RecRef(item) < 1 || StoredKeyLength(item) > index.KeyLength) return false;
  }
  return true;
}

}  // namespace

// Changed pages are dropped unwritten. Buffers know their owner by address, so MakeIndex and
// OpenIndex call this before reusing an IndexFile; otherwise pages of its former file would be
// found as pages of the new one.
void DropBuffersOf(const IndexFile& index) {
  for (int number = 1; number <= BufferCount; ++number) {
    PageBuffer& b = Buffer(number);
    if (b.Owner == &index) {
      b.Owner = nullptr;
      b.Dirty = 0;
    }
  }
}

// Moves the number to the end and closes the gap: touching 1 in an order 3, 1, 2 gives 3, 2, 1. A
// number already last moves nothing.
void TouchBuffer(int number) {
  uint16_t* order = State().PageUseOrder;
  int at = 0;
  while (at < BufferCount - 1 && order[at] != number) ++at;
  for (int i = at; i < BufferCount - 1; ++i) order[i] = order[i + 1];
  order[BufferCount - 1] = static_cast<uint16_t>(number);
}

// The reference is to a shared buffer and stands for this page only until later loads or
// allocations evict it. A caller that changes the image must set Dirty, or the change is dropped
// at eviction.
PageBuffer& LoadPage(IndexFile& index, int32_t pageNo) {
  for (int number = 1; number <= BufferCount; ++number) {
    PageBuffer& b = Buffer(number);
    if (b.Owner == &index && b.PageNo == pageNo) {
      TouchBuffer(number);
      return b;
    }
  }
  int number = TakeLeastRecentBuffer();
  PageBuffer& b = Buffer(number);
  GetRec(index.File, pageNo, b.Image);
  ExpandPage(b.Image, index.KeyLength);
  // Tested before the buffer gets its owner, so a page that fails is never found by a later
  // search.
  if (!PageHasShape(index, b.Image)) StopWithError(index.File, pageNo, kErrFileDamaged);
  b.Owner = &index;
  b.PageNo = pageNo;
  b.Dirty = 0;
  TouchBuffer(number);
  return b;
}

PageBuffer& AllocPage(IndexFile& index, int32_t& pageNo) {
  int number = TakeLeastRecentBuffer();
  PageBuffer& b = Buffer(number);
  pageNo = TakeRecNumber(index.File);
  std::memset(b.Image, 0, kPageImageSize);
  b.Owner = &index;
  b.PageNo = pageNo;
  // The zeroed page counts as unchanged; it reaches the file only if the caller marks it dirty
  // after filling it.
  b.Dirty = 0;
  TouchBuffer(number);
  return b;
}

void FreePage(PageBuffer& b) {
  DeleteRec(b.Owner->File, b.PageNo);
  b.Owner = nullptr;
  b.Dirty = 0;
}

// Unlike CommitIndex, this releases the buffers as well, so the next LoadPage reads from the file
// again.
void FlushIndexPages(IndexFile& index) {
  for (int number = 1; number <= BufferCount; ++number) {
    PageBuffer& b = Buffer(number);
    if (b.Owner != &index) continue;
    if (b.Dirty) WriteBack(b);
    b.Owner = nullptr;
  }
  index.File.RootPage = index.RootPage;
}

void CommitIndex(IndexFile& index) {
  for (int number = 1; number <= BufferCount; ++number) {
    PageBuffer& b = Buffer(number);
    if (b.Owner == &index && b.Dirty) WriteBack(b);
  }
  // The tree's root is kept in the IndexFile and copied to the file's header fields here, before
  // CommitFile is called.
  index.File.RootPage = index.RootPage;
  CommitFile(index.File);
}

void MakeIndex(IndexFile& index, const char* name, uint8_t keyLength, uint8_t dupKeysAllowed) {
  // The name is copied first because it may point into index.File.Name, which the reset below
  // clears.
  char cut[67];
  CutName(cut, name);
  StoreState& s = State();
  NamedOperation op("MakeIndex");
  DropBuffersOf(index);
  index = IndexFile{};
  std::memcpy(index.File.Name, cut, sizeof cut);
  int size = IndexRecordSize(keyLength);
  index.File.RecSize = static_cast<uint16_t>(size);
  s.StoreError = static_cast<int16_t>(CurrentFileLayer().Create(index.File.Name, index.File.Handle));
  if (keyLength > MaxKeyLen) s.StoreError = kErrKeyTooLong;
  StopOnIOError(index.File, 0);
  InitFileHeader(index.File, static_cast<uint16_t>(size));
  index.DupKeysAllowed = dupKeysAllowed != 0 ? 1 : 0;
  index.KeyLength = keyLength;
}

void OpenIndex(IndexFile& index, const char* name, uint8_t keyLength, uint8_t dupKeysAllowed, bool forReading,
               bool validate) {
  char cut[67];
  CutName(cut, name);
  StoreState& s = State();
  NamedOperation op("OpenIndex");
  int size = IndexRecordSize(keyLength);
  DropBuffersOf(index);
  index = IndexFile{};
  std::memcpy(index.File.Name, cut, sizeof cut);
  FileLayer& layer = CurrentFileLayer();
  s.StoreError = static_cast<int16_t>(forReading ? layer.OpenForReading(index.File.Name, index.File.Handle)
                                                 : layer.Open(index.File.Name, index.File.Handle));
  s.StoreOK = s.StoreError == 0 ? 1 : 0;
  // A failed open is an ordinary result, left to the caller through StoreOK; the failures further
  // down are fatal stops.
  if (s.StoreOK == 0) return;
  index.File.ReadOnly = forReading;
  if (keyLength > MaxKeyLen) StopWithError(index.File, 0, kErrKeyTooLong);
  index.File.RecSize = static_cast<uint16_t>(size);
  ReadFileHeader(index.File);
  // Compares the size after the header was read with the one the key length asks for: length 20
  // gives 36 * 29 + 5 = 1049.
  if (index.File.RecSize != size) StopWithError(index.File, 0, kErrIndexPageSize);
  index.DupKeysAllowed = dupKeysAllowed != 0 ? 1 : 0;
  index.KeyLength = keyLength;
  index.RootPage = index.File.RootPage;
  index.PathLevel = 0;
  if (validate) ValidateIndexHeader(index);
}

void ValidateIndexHeader(IndexFile& index) {
  if (index.File.RootPage < 0 || index.File.RootPage >= index.File.RecCount)
    StopWithError(index.File, 0, kErrFileDamaged);
  ValidateFreeChain(index.File);
  index.RootPage = index.File.RootPage;
}

void CloseIndex(IndexFile& index) {
  NamedOperation op("CloseIndex");
  // Must come before CloseFile, since dirty pages are written through the open file.
  FlushIndexPages(index);
  CloseFile(index.File);
}

}  // namespace store
