// Key deletion: the entry taken from its leaf, or an inner entry replaced
// by its predecessor, and every page that drops below MinItems repaired by
// borrowing from a sibling or merging with it; the tree shrinks when the
// root runs empty.
#include "store/store_internal.h"

namespace store {
namespace {

// A page other than the root is repaired when it drops to this many items.
constexpr int kUnderfull = MinItems - 1;  // 17
// A merge joins such a page, the separator and a sibling of MinItems items
// into one full page.
static_assert(kUnderfull + 1 + MinItems == ItemsPerPage);

struct Deletion {
  IndexFile& index;
  const Key& key;
  int32_t& r;
  bool underfull = false;  // the page just changed holds fewer than MinItems items
  int32_t foundPage = 0;   // the inner page holding the entry, and its item
  int foundItem = 0;
};

// Page q, the child of page p through item s (FirstChild for s = 0), holds
// kUnderfull items. The right sibling is used when there is one, else the
// left; (S - kUnderfull) div 2 entries move over from a sibling of S items,
// none means merge.
void RebalancePage(Deletion& d, int32_t p, int32_t q, int s) {
  PageBuffer& parent = LoadPage(d.index, p);
  PageBuffer& child = LoadPage(d.index, q);
  uint8_t* pi = parent.Image;
  uint8_t* ci = child.Image;
  if (s < ItemCount(pi)) {
    ++s;
    uint8_t* separator = ItemAt(pi, s);
    int32_t r = ChildPage(separator);
    PageBuffer& right = LoadPage(d.index, r);
    uint8_t* ri = right.Image;
    int k = (ItemCount(ri) - kUnderfull) / 2;
    CopyItem(ItemAt(ci, MinItems), separator);
    SetChildPage(ItemAt(ci, MinItems), FirstChild(ri));
    if (k > 0) {
      for (int i = 1; i <= k - 1; ++i) CopyItem(ItemAt(ci, MinItems + i), ItemAt(ri, i));
      CopyItem(separator, ItemAt(ri, k));
      SetChildPage(separator, r);
      SetFirstChild(ri, ChildPage(ItemAt(ri, k)));
      int remaining = ItemCount(ri) - k;
      SetItemCount(ri, remaining);
      for (int i = 1; i <= remaining; ++i) CopyItem(ItemAt(ri, i), ItemAt(ri, i + k));
      SetItemCount(ci, kUnderfull + k);
      d.underfull = false;
      MarkPageDirty(right);
    } else {
      for (int i = 1; i <= MinItems; ++i) CopyItem(ItemAt(ci, MinItems + i), ItemAt(ri, i));
      int count = ItemCount(pi);
      for (int i = s; i <= count - 1; ++i) CopyItem(ItemAt(pi, i), ItemAt(pi, i + 1));
      SetItemCount(ci, ItemsPerPage);
      SetItemCount(pi, count - 1);
      FreePage(right);
      d.underfull = count - 1 < MinItems;
    }
    MarkPageDirty(child);
  } else {
    uint8_t* separator = ItemAt(pi, s);
    int32_t l = s == 1 ? FirstChild(pi) : ChildPage(ItemAt(pi, s - 1));
    PageBuffer& left = LoadPage(d.index, l);
    uint8_t* li = left.Image;
    int m = ItemCount(li) + 1;
    int k = (m - MinItems) / 2;
    if (k > 0) {
      for (int i = kUnderfull; i >= 1; --i) CopyItem(ItemAt(ci, i + k), ItemAt(ci, i));
      CopyItem(ItemAt(ci, k), separator);
      SetChildPage(ItemAt(ci, k), FirstChild(ci));
      m -= k;
      for (int i = k - 1; i >= 1; --i) CopyItem(ItemAt(ci, i), ItemAt(li, i + m));
      SetFirstChild(ci, ChildPage(ItemAt(li, m)));
      CopyItem(separator, ItemAt(li, m));
      SetChildPage(separator, q);
      SetItemCount(li, m - 1);
      SetItemCount(ci, kUnderfull + k);
      d.underfull = false;
      MarkPageDirty(child);
    } else {
      CopyItem(ItemAt(li, MinItems + 1), separator);
      SetChildPage(ItemAt(li, MinItems + 1), FirstChild(ci));
      for (int i = 1; i <= kUnderfull; ++i) CopyItem(ItemAt(li, MinItems + 1 + i), ItemAt(ci, i));
      SetItemCount(li, ItemsPerPage);
      int count = ItemCount(pi) - 1;
      SetItemCount(pi, count);
      FreePage(child);
      d.underfull = count < MinItems;
    }
    MarkPageDirty(left);
  }
  MarkPageDirty(parent);
}

// Replaces the found inner entry by the greatest entry of the subtree q.
void TakePredecessor(Deletion& d, int32_t q, int level) {
  if (level > MaxLevels) StopWithError(d.index.File, q, kErrFileDamaged);
  PageBuffer& pageQ = LoadPage(d.index, q);
  int c = ItemCount(pageQ.Image);
  int32_t q2 = ChildPage(ItemAt(pageQ.Image, c));
  if (q2 != 0) {
    TakePredecessor(d, q2, level + 1);
    if (d.underfull) RebalancePage(d, q, q2, c);
    return;
  }
  PageBuffer& pageP = LoadPage(d.index, d.foundPage);
  uint8_t* last = ItemAt(pageQ.Image, c);
  uint8_t* found = ItemAt(pageP.Image, d.foundItem);
  SetChildPage(last, ChildPage(found));
  CopyItem(found, last);
  SetItemCount(pageQ.Image, c - 1);
  d.underfull = c - 1 < MinItems;
  MarkPageDirty(pageP);
  MarkPageDirty(pageQ);
}

void DescendForDelete(Deletion& d, int32_t p, int level) {
  if (p == 0) {  // no such entry
    State().StoreOK = 0;
    d.underfull = false;
    return;
  }
  if (level > MaxLevels) StopWithError(d.index.File, p, kErrFileDamaged);
  PageBuffer& b = LoadPage(d.index, p);
  PageSlot at = SearchPage(b.Image, d.key, d.r, d.index.DupKeysAllowed);
  int hi = at.before, k = at.before + 1;
  int32_t q = ChildAt(b.Image, hi);  // on a hit: the subtree left of the entry
  if (at.found) {
    d.r = RecRef(ItemAt(b.Image, k));
    if (q == 0) {
      int count = ItemCount(b.Image) - 1;
      SetItemCount(b.Image, count);
      d.underfull = count < MinItems;
      for (int i = k; i <= count; ++i) CopyItem(ItemAt(b.Image, i), ItemAt(b.Image, i + 1));
      MarkPageDirty(b);
      return;
    }
    d.foundPage = p;
    d.foundItem = k;
    TakePredecessor(d, q, level + 1);
  } else {
    DescendForDelete(d, q, level + 1);
  }
  if (d.underfull) RebalancePage(d, p, q, hi);
}

}  // namespace

void DeleteKey(IndexFile& index, int32_t& r, Key& key) {
  NamedOperation op("DeleteKey");
  ClipKey(key, index.KeyLength);
  State().StoreOK = 1;
  Deletion d{index, key, r};
  DescendForDelete(d, index.RootPage, 1);
  if (d.underfull) {
    PageBuffer& root = LoadPage(index, index.RootPage);
    if (ItemCount(root.Image) == 0) {
      index.RootPage = FirstChild(root.Image);
      FreePage(root);
    }
  }
  index.PathLevel = 0;
}

}  // namespace store
