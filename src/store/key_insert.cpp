// Key insertion: down to a leaf, the new entry put in place, full pages
// split on the way back up, and a new root when the old root splits.
#include <cstring>

#include "store/store_internal.h"

namespace store {
namespace {

struct Insertion {
  IndexFile& index;
  const Key& key;
  int32_t r;
  bool promoted = false;           // an item has to go into the level above
  uint8_t item[kItemSize] = {};    // the item passed up
  uint8_t median[kItemSize] = {};  // the middle entry of a split
  int fullPages = 0;               // pages on the path that hold 36 items
};

// Puts the promoted item after item s of page p, splitting a full page:
// of its 36 items and the new one, the lowest 18 stay, the highest 18 go to
// a new right-hand neighbour, and the 19th goes up with the neighbour as
// its child.
void InsertInPage(Insertion& in, int32_t p, int s) {
  PageBuffer& pageA = LoadPage(in.index, p);
  uint8_t* a = pageA.Image;
  int count = ItemCount(a);
  if (count < ItemsPerPage) {
    ++count;
    SetItemCount(a, count);
    for (int i = count; i >= s + 2; --i) CopyItem(ItemAt(a, i), ItemAt(a, i - 1));
    CopyItem(ItemAt(a, s + 1), in.item);
    in.promoted = false;
  } else {
    int32_t n = 0;
    PageBuffer& pageB = AllocPage(in.index, n);
    uint8_t* b = pageB.Image;
    if (s == MinItems) {
      CopyItem(in.median, in.item);
      for (int i = 1; i <= MinItems; ++i) CopyItem(ItemAt(b, i), ItemAt(a, MinItems + i));
    } else if (s < MinItems) {
      CopyItem(in.median, ItemAt(a, MinItems));
      for (int i = MinItems; i >= s + 2; --i) CopyItem(ItemAt(a, i), ItemAt(a, i - 1));
      CopyItem(ItemAt(a, s + 1), in.item);
      for (int i = 1; i <= MinItems; ++i) CopyItem(ItemAt(b, i), ItemAt(a, MinItems + i));
    } else {
      int t = s - MinItems;
      CopyItem(in.median, ItemAt(a, MinItems + 1));
      for (int i = 1; i <= t - 1; ++i) CopyItem(ItemAt(b, i), ItemAt(a, MinItems + 1 + i));
      CopyItem(ItemAt(b, t), in.item);
      for (int i = t + 1; i <= MinItems; ++i) CopyItem(ItemAt(b, i), ItemAt(a, MinItems + i));
    }
    SetItemCount(a, MinItems);
    SetItemCount(b, MinItems);
    SetFirstChild(b, ChildPage(in.median));
    SetChildPage(in.median, n);
    CopyItem(in.item, in.median);
    MarkPageDirty(pageB);
  }
  MarkPageDirty(pageA);
}

void DescendForInsert(Insertion& in, int32_t p, int level) {
  if (p == 0) {
    // The path held level - 1 pages. When all of them are full the tree
    // grows by one level, which it may only do below MaxLevels.
    if (level - 1 >= MaxLevels && in.fullPages == level - 1) StopWithError(in.index.File, 0, kErrTreeTooDeep);
    in.promoted = true;
    std::memset(in.item, 0, kItemSize);
    SetRecRef(in.item, in.r);
    SetItemKey(in.item, in.key.text, in.key.length);
    return;
  }
  if (level > MaxLevels) StopWithError(in.index.File, p, kErrFileDamaged);
  PageBuffer& b = LoadPage(in.index, p);
  int count = ItemCount(b.Image);
  PageSlot at = SearchPage(b.Image, in.key, in.r, in.index.DupKeysAllowed);
  if (at.found) {  // an equal entry is on file
    State().StoreOK = 0;
    in.promoted = false;
    return;
  }
  int s = at.before;
  if (count == ItemsPerPage) ++in.fullPages;
  DescendForInsert(in, ChildAt(b.Image, s), level + 1);
  if (in.promoted) InsertInPage(in, p, s);
}

}  // namespace

void AddKey(IndexFile& index, int32_t& r, Key& key) {
  NamedOperation op("AddKey");
  ClipKey(key, index.KeyLength);
  State().StoreOK = 1;
  Insertion in{index, key, r};
  DescendForInsert(in, index.RootPage, 1);
  if (in.promoted) {
    int32_t old = index.RootPage;
    int32_t n = 0;
    PageBuffer& root = AllocPage(index, n);
    index.RootPage = n;
    SetItemCount(root.Image, 1);
    SetFirstChild(root.Image, old);
    CopyItem(ItemAt(root.Image, 1), in.item);
    MarkPageDirty(root);
  }
  index.PathLevel = 0;
}

}  // namespace store
