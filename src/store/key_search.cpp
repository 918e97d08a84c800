// Key search and sequential access: exact and lower-bound lookups, and
// stepping forwards and backwards from the position kept in the index.
//
// Position: PathLevel = 0 is no position. Otherwise step k (1 = root) names
// the page on tree level k and a slot in it; slot s >= 1 is item s, slot 0
// a place before item 1 (the path went on through FirstChild). A step above
// the last with slot s went on through item s's ChildPage. The current entry
// is item Slot of the last step, and that slot is at least 1.
#include <cstring>

#include "store/store_internal.h"

namespace store {
namespace {

void CopyItemKey(Key& key, const uint8_t* item) {
  int n = ItemKeyLength(item);
  key.length = static_cast<uint8_t>(n);
  std::memcpy(key.text, ItemKeyChars(item), n);
}

// The key and record of the entry at `slot` of a page.
void TakeItem(const PageBuffer& b, int32_t slot, int32_t& r, Key& key) {
  const uint8_t* item = ItemAt(b.Image, slot);
  CopyItemKey(key, item);
  r = RecRef(item);
}

// The page the search path stands on, loaded; none when there is no
// position (a step then starts from the root).
PageBuffer* PathPage(IndexFile& index) {
  if (index.PathLevel == 0) return nullptr;
  return &LoadPage(index, index.SearchPath[index.PathLevel].PageNo);
}

// The descent shared by FindKey and SearchKey. After a miss the position
// is at the greatest entry less than the key, or none when the key sorts
// before every entry.
void LocateKey(IndexFile& index, int32_t& r, Key& key) {
  StoreState& s = State();
  ClipKey(key, index.KeyLength);
  s.StoreOK = 0;
  index.PathLevel = 0;
  int32_t page = index.RootPage;
  while (page != 0 && s.StoreOK == 0) {
    PushPathStep(index, page, 0);
    PageBuffer& b = LoadPage(index, page);
    PageSlot at = SearchPage(b.Image, key, 0, index.DupKeysAllowed);
    int slot = at.before;
    if (at.found) {
      slot = at.before + 1;
      r = RecRef(ItemAt(b.Image, slot));
      s.StoreOK = 1;
    }
    page = ChildAt(b.Image, slot);
    index.SearchPath[index.PathLevel].Slot = slot;
  }
  if (s.StoreOK == 0 && index.PathLevel > 0) {
    while (index.PathLevel > 1 && index.SearchPath[index.PathLevel].Slot == 0) --index.PathLevel;
    if (index.SearchPath[index.PathLevel].Slot == 0) index.PathLevel = 0;
  }
}

}  // namespace

void ClipKey(Key& key, int keyLength) {
  if (key.length > keyLength) key.length = static_cast<uint8_t>(keyLength);
}

int CompareEntries(const Key& key, int32_t r, const uint8_t* item, uint8_t dupKeysAllowed) {
  int itemLength = ItemKeyLength(item);
  int common = key.length < itemLength ? key.length : itemLength;
  int c = std::memcmp(key.text, ItemKeyChars(item), common);
  if (c == 0) c = key.length - itemLength;
  if (c != 0) return c < 0 ? -1 : 1;
  if (!dupKeysAllowed) return 0;
  int32_t other = RecRef(item);
  return r < other ? -1 : (r > other ? 1 : 0);
}

PageSlot SearchPage(const uint8_t* page, const Key& key, int32_t r, uint8_t dupKeysAllowed) {
  int lo = 1, hi = ItemCount(page);
  bool found = false;
  while (hi >= lo && !found) {
    int k = (lo + hi) / 2;
    int c = CompareEntries(key, r, ItemAt(page, k), dupKeysAllowed);
    if (c <= 0) hi = k - 1;
    if (c >= 0) lo = k + 1;
    found = c == 0;
  }
  return PageSlot{hi, found};
}

void PushPathStep(IndexFile& index, int32_t pageNo, int32_t slot) {
  // A tree deeper than the store ever builds: its pages point in a circle
  // or the file is otherwise damaged.
  if (index.PathLevel >= MaxLevels) StopWithError(index.File, pageNo, kErrFileDamaged);
  ++index.PathLevel;
  index.SearchPath[index.PathLevel] = PathStep{pageNo, slot};
}

void FindKey(IndexFile& index, int32_t& r, Key& key) {
  NamedOperation op("FindKey");
  StoreState& s = State();
  LocateKey(index, r, key);
  if (s.StoreOK == 0 && index.DupKeysAllowed == 1) {
    Key wanted = key;
    NextKey(index, r, key);
    s.StoreOK = s.StoreOK == 1 && key == wanted ? 1 : 0;
  }
}

void SearchKey(IndexFile& index, int32_t& r, Key& key) {
  NamedOperation op("SearchKey");
  LocateKey(index, r, key);
  if (State().StoreOK == 0) NextKey(index, r, key);
}

void NextKey(IndexFile& index, int32_t& r, Key& key) {
  NamedOperation op("NextKey");
  PageBuffer* b = PathPage(index);
  int32_t page = b == nullptr ? index.RootPage : ChildAt(b->Image, index.SearchPath[index.PathLevel].Slot);
  // Down to the leftmost leaf of that subtree.
  while (page != 0) {
    PushPathStep(index, page, 0);
    b = &LoadPage(index, page);
    page = FirstChild(b->Image);
  }
  if (index.PathLevel != 0) {
    while (index.PathLevel > 1 && index.SearchPath[index.PathLevel].Slot >= ItemCount(b->Image)) {
      --index.PathLevel;
      b = &LoadPage(index, index.SearchPath[index.PathLevel].PageNo);
    }
    PathStep& step = index.SearchPath[index.PathLevel];
    if (step.Slot < ItemCount(b->Image)) {
      ++step.Slot;
      TakeItem(*b, step.Slot, r, key);
    } else {
      index.PathLevel = 0;  // past the last entry
    }
  }
  State().StoreOK = index.PathLevel != 0 ? 1 : 0;
}

int32_t RecordAhead(const IndexFile& index, int steps) {
  if (index.PathLevel == 0) return 0;
  const PathStep& step = index.SearchPath[index.PathLevel];
  const PageBuffer& b = Buffer(State().PageUseOrder[BufferCount - 1]);
  if (b.Owner != &index || b.PageNo != step.PageNo || FirstChild(b.Image) != 0) return 0;
  const int slot = step.Slot + steps;
  return slot >= 1 && slot <= ItemCount(b.Image) ? RecRef(ItemAt(b.Image, slot)) : 0;
}

void PrevKey(IndexFile& index, int32_t& r, Key& key) {
  NamedOperation op("PrevKey");
  PageBuffer* b = PathPage(index);
  int32_t page = index.RootPage;
  if (b != nullptr) {
    PathStep& step = index.SearchPath[index.PathLevel];
    --step.Slot;
    if (step.Slot > ItemCount(b->Image)) step.Slot = ItemCount(b->Image);
    page = ChildAt(b->Image, step.Slot < 0 ? 0 : step.Slot);
  }
  // Down to the rightmost leaf of that subtree.
  while (page != 0) {
    b = &LoadPage(index, page);
    int count = ItemCount(b->Image);
    PushPathStep(index, page, count);
    page = ChildPage(ItemAt(b->Image, count));
  }
  if (index.PathLevel != 0) {
    while (index.PathLevel > 1 && index.SearchPath[index.PathLevel].Slot <= 0) {
      --index.PathLevel;
      b = &LoadPage(index, index.SearchPath[index.PathLevel].PageNo);
    }
    PathStep& step = index.SearchPath[index.PathLevel];
    if (step.Slot > 0) {
      TakeItem(*b, step.Slot, r, key);
    } else {
      index.PathLevel = 0;  // before the first entry
    }
  }
  State().StoreOK = index.PathLevel != 0 ? 1 : 0;
}

}  // namespace store
