// The B-tree index: splits, merges and root changes checked on the page
// bytes, key search and stepping, and long random runs checked by the
// checker and by walks in both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "store/store_internal.h"
#include "store/store_hooks.h"
#include "store_test_support.h"

namespace {

using storetest::KeyNo;
using storetest::MemoryFiles;

constexpr int kPage = 3209;

class BTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::SetFileLayer(&files);
    storetest::RecordStops();
    store::InitStore();
  }
  void TearDown() override {
    store::SetStopDisplay({});
    store::SetFileLayer(nullptr);
  }

  void Add(store::IndexFile& ix, const std::string& key, int32_t r) {
    store::Key k = store::MakeKey(key);
    store::AddKey(ix, r, k);
  }
  bool Delete(store::IndexFile& ix, const std::string& key) {
    store::Key k = store::MakeKey(key);
    int32_t r = 0;
    store::DeleteKey(ix, r, k);
    return store::StoreOK() == 1;
  }

  // Page n of a committed index file, as it is on disk.
  struct Page {
    const uint8_t* p;
    int count() const { return p[0]; }
    int32_t firstChild() const { return store::GetInt32(p + 1); }
    const uint8_t* item(int i) const { return p + 5 + (i - 1) * 89; }
    int32_t rec(int i) const { return store::GetInt32(item(i)); }
    int32_t child(int i) const { return store::GetInt32(item(i) + 4); }
    std::string key(int i) const { return std::string(reinterpret_cast<const char*>(item(i) + 9), item(i)[8]); }
  };
  Page PageOf(const std::string& name, int n) { return Page{files.Bytes(name).data() + n * kPage}; }
  int32_t HeaderField(const std::string& name, int offset) { return store::GetInt32(files.Bytes(name).data() + offset); }


  MemoryFiles files;
};

TEST_F(BTreeTest, FirstKeyMakesALeafRoot) {
  store::IndexFile ix;
  store::MakeIndex(ix, "T.IDX", 80, 0);
  Add(ix, "ONLY", 9);
  EXPECT_EQ(ix.RootPage, 1);
  store::CommitIndex(ix);
  EXPECT_EQ(HeaderField("T.IDX", 8), 1);
  Page root = PageOf("T.IDX", 1);
  EXPECT_EQ(root.count(), 1);
  EXPECT_EQ(root.firstChild(), 0);
  EXPECT_EQ(root.rec(1), 9);
  EXPECT_EQ(root.child(1), 0);
  EXPECT_EQ(root.key(1), "ONLY");

  // Deleting the only key leaves an empty index with its page free.
  EXPECT_TRUE(Delete(ix, "ONLY"));
  store::CommitIndex(ix);
  EXPECT_EQ(ix.RootPage, 0);
  EXPECT_EQ(HeaderField("T.IDX", 8), 0);
  EXPECT_EQ(HeaderField("T.IDX", 0), 1);
  EXPECT_EQ(HeaderField("T.IDX", 4), 1);
  EXPECT_EQ(HeaderField("T.IDX", kPage), -1);
}

// 36 keys fill the root leaf; the 37th splits it, wherever it falls: the
// 18 lowest stay in page 1, the 18 highest go to page 2, the 19th to a new
// root, page 3. Deleting a key of page 1 then merges the two leaves again:
// page 1 is the root once more and the free chain is 3, 2.
TEST_F(BTreeTest, ThirtySeventhKeySplitsAndADeleteMergesBack) {
  struct Case {
    int extra;        // the 37th key, among the even keys 2..72
    int lowestMoved;  // the key that becomes page 2's first
    int median;
  } cases[] = {{1, 38, 36}, {37, 38, 37}, {71, 40, 38}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    store::InitStore();
    store::IndexFile ix;
    store::MakeIndex(ix, "T.IDX", 80, 0);
    for (int i = 2; i <= 72; i += 2) Add(ix, KeyNo(i), i);
    Add(ix, KeyNo(c.extra), c.extra);
    store::CommitIndex(ix);

    std::vector<int> all;
    for (int i = 2; i <= 72; i += 2) all.push_back(i);
    all.push_back(c.extra);
    std::sort(all.begin(), all.end());
    Page left = PageOf("T.IDX", 1), right = PageOf("T.IDX", 2), root = PageOf("T.IDX", 3);
    EXPECT_EQ(HeaderField("T.IDX", 8), 3);
    ASSERT_EQ(left.count(), 18);
    ASSERT_EQ(right.count(), 18);
    ASSERT_EQ(root.count(), 1);
    for (int i = 1; i <= 18; ++i) {
      EXPECT_EQ(left.key(i), KeyNo(all[i - 1]));
      EXPECT_EQ(left.rec(i), all[i - 1]);
      EXPECT_EQ(right.key(i), KeyNo(all[i + 18]));
      EXPECT_EQ(left.child(i), 0);
      EXPECT_EQ(right.child(i), 0);
    }
    EXPECT_EQ(right.key(1), KeyNo(c.lowestMoved));
    EXPECT_EQ(root.key(1), KeyNo(c.median));
    EXPECT_EQ(root.rec(1), c.median);
    EXPECT_EQ(root.firstChild(), 1);
    EXPECT_EQ(root.child(1), 2);

    EXPECT_TRUE(Delete(ix, KeyNo(all[4])));
    store::CommitIndex(ix);
    EXPECT_EQ(ix.RootPage, 1);
    EXPECT_EQ(HeaderField("T.IDX", 8), 1);
    EXPECT_EQ(HeaderField("T.IDX", 0), 3);
    EXPECT_EQ(HeaderField("T.IDX", 4), 2);
    EXPECT_EQ(HeaderField("T.IDX", 3 * kPage), 2);
    EXPECT_EQ(HeaderField("T.IDX", 2 * kPage), -1);
    all.erase(all.begin() + 4);
    Page merged = PageOf("T.IDX", 1);
    ASSERT_EQ(merged.count(), 36);
    EXPECT_EQ(merged.firstChild(), 0);
    for (int i = 1; i <= 36; ++i) EXPECT_EQ(merged.key(i), KeyNo(all[i - 1]));
  }
}

TEST_F(BTreeTest, AnInnerKeyIsReplacedByItsPredecessor) {
  store::IndexFile ix;
  store::MakeIndex(ix, "T.IDX", 80, 0);
  for (int i = 10; i <= 370; i += 10) Add(ix, KeyNo(i), i);  // split: root holds K190
  Add(ix, KeyNo(175), 175);
  Add(ix, KeyNo(185), 185);  // page 1 now holds 20 keys, K185 the greatest
  EXPECT_TRUE(Delete(ix, KeyNo(190)));
  store::CommitIndex(ix);
  Page root = PageOf("T.IDX", 3);
  ASSERT_EQ(root.count(), 1);
  EXPECT_EQ(root.key(1), KeyNo(185));
  EXPECT_EQ(root.rec(1), 185);
  EXPECT_EQ(root.child(1), 2);
  EXPECT_EQ(PageOf("T.IDX", 1).count(), 19);
  EXPECT_EQ(PageOf("T.IDX", 1).key(19), KeyNo(180));
}

TEST_F(BTreeTest, EqualKeysAreRefusedUnlessAllowed) {
  store::IndexFile ix;
  store::MakeIndex(ix, "T.IDX", 80, 0);
  for (int i = 1; i <= 40; ++i) Add(ix, KeyNo(i), i);
  store::CommitIndex(ix);
  std::vector<uint8_t> before = files.Bytes("T.IDX");
  Add(ix, KeyNo(7), 99);
  EXPECT_EQ(store::StoreOK(), 0);
  store::CommitIndex(ix);
  EXPECT_EQ(files.Bytes("T.IDX"), before);

  // With equal keys allowed, entries of one key are ordered by record number.
  store::IndexFile dup;
  store::MakeIndex(dup, "D.IDX", 80, 1);
  Add(dup, "K", 7);
  Add(dup, "K", 3);
  store::Key k = store::MakeKey("K");
  int32_t r = 0;
  store::FindKey(dup, r, k);
  EXPECT_EQ(store::StoreOK(), 1);
  EXPECT_EQ(r, 3);
  store::NextKey(dup, r, k);
  EXPECT_EQ(r, 7);
}

TEST_F(BTreeTest, SearchAndSteps) {
  store::IndexFile ix;
  store::MakeIndex(ix, "T.IDX", 80, 0);
  int32_t r = 0;
  store::Key k;
  for (auto op : {store::FindKey, store::SearchKey, store::NextKey, store::PrevKey}) {
    op(ix, r, k);
    EXPECT_EQ(store::StoreOK(), 0);
  }
  Add(ix, "B", 1);
  Add(ix, "D", 2);
  Add(ix, "F", 3);

  struct Search {
    const char* text;
    int ok;
    const char* key;
  } searches[] = {{"C", 1, "D"}, {"G", 0, "G"}, {"D", 1, "D"}, {"", 1, "B"}};
  for (const Search& s : searches) {
    k = store::MakeKey(s.text);
    store::SearchKey(ix, r, k);
    EXPECT_EQ(store::StoreOK(), s.ok) << s.text;
    EXPECT_EQ(store::KeyView(k), s.key) << s.text;
  }

  // Steps from a position: 1 for a key, 0 for a step past an end; the walk
  // wraps to the other end.
  auto steps = [&](const char* from, auto step, int count) {
    std::string seen;
    k = store::MakeKey(from);
    store::FindKey(ix, r, k);
    for (int i = 0; i < count; ++i) {
      step(ix, r, k);
      seen += store::StoreOK() ? std::string(store::KeyView(k)) : std::string("-");
    }
    return seen;
  };
  EXPECT_EQ(steps("D", store::NextKey, 3), "F-B");
  EXPECT_EQ(steps("D", store::PrevKey, 3), "B-F");
  // A failed FindKey leaves the position at the greatest entry below the key.
  EXPECT_EQ(steps("C", store::NextKey, 1), "D");
  EXPECT_EQ(steps("C", store::PrevKey, 2), "-F");
  // After AddKey or DeleteKey there is no position.
  steps("D", store::NextKey, 1);
  Add(ix, "E", 4);
  store::NextKey(ix, r, k);
  EXPECT_EQ(store::KeyView(k), "B");

  // Keys are compared byte by byte, case and all.
  Add(ix, "ab", 5);
  Add(ix, "AZ", 6);
  Add(ix, "AB", 7);
  std::string order;
  store::RewindIndex(ix);
  for (store::NextKey(ix, r, k); store::StoreOK(); store::NextKey(ix, r, k))
    order += std::string(store::KeyView(k)) + " ";
  EXPECT_EQ(order, "AB AZ B D E F ab ");
}

TEST_F(BTreeTest, KeysAreCutToTheKeyLength) {
  store::IndexFile ix;
  store::MakeIndex(ix, "T.IDX", 5, 0);
  store::Key k = store::MakeKey("LONGER KEY");
  int32_t r = 1;
  store::AddKey(ix, r, k);
  EXPECT_EQ(store::KeyView(k), "LONGE");
  k = store::MakeKey("LONGEST");
  store::FindKey(ix, r, k);
  EXPECT_EQ(store::StoreOK(), 1);
  EXPECT_EQ(store::KeyView(k), "LONGE");
}

// A key length of 20 packs the items to 29 bytes on disk: item 2 starts at
// offset 34 of a 1049-byte page record; read back, the pages give the same
// keys.
TEST_F(BTreeTest, ShortKeysArePackedOnDiskAndReadBack) {
  store::IndexFile ix;
  store::MakeIndex(ix, "S.IDX", 20, 0);
  ASSERT_EQ(ix.File.RecSize, 1049);
  std::vector<std::string> keys;
  for (int i = 0; i < 60; ++i) keys.push_back("KEY-" + std::string(i % 12, 'X') + std::to_string(i));
  for (size_t i = 0; i < keys.size(); ++i) Add(ix, keys[i], static_cast<int32_t>(i + 1));
  store::CloseIndex(ix);
  std::sort(keys.begin(), keys.end());

  // Page 1 is the leftmost leaf: its second item is the second key.
  const uint8_t* page1 = files.Bytes("S.IDX").data() + 1049;
  EXPECT_GE(page1[0], 18);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page1 + 34 + 9), page1[34 + 8]), keys[1]);

  store::OpenIndex(ix, "S.IDX", 20, 0);
  ASSERT_EQ(store::StoreOK(), 1);
  std::vector<std::string> walked;
  int32_t r = 0;
  store::Key k;
  for (store::NextKey(ix, r, k); store::StoreOK(); store::NextKey(ix, r, k)) walked.emplace_back(store::KeyView(k));
  EXPECT_EQ(walked, keys);
}

// 2000 random inserts and deletes over a few hundred keys, through the
// data-set operations: the checker passes, and walks forwards and backwards
// give exactly the keys that should be there, before and after reopening.
TEST_F(BTreeTest, RandomInsertsAndDeletes) {
  constexpr int kRec = 100;
  store::DataSet set;
  store::TACreate(set, "R.DAT", kRec, "R.IDX", 80);
  std::mt19937 random(1987);
  std::vector<std::string> pool;
  for (int i = 0; i < 700; ++i) {
    std::string key;
    int length = 1 + static_cast<int>(random() % 30);
    for (int j = 0; j < length; ++j) key += static_cast<char>('A' + random() % 26);
    pool.push_back(key);
  }
  std::map<std::string, uint32_t> model;
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    store::CheckResult result = store::CheckDataSet("R.DAT", kRec, "R.IDX", 80, &storetest::RecordKey);
    EXPECT_TRUE(result.Consistent()) << result.reason;
    EXPECT_EQ(storetest::ReadAll(set, kRec), model);
    std::vector<std::string> backwards;
    std::vector<uint8_t> record(kRec);
    store::TARewind(set);
    store::Key k;
    for (store::TAPrev(set, record.data(), k); store::StoreOK(); store::TAPrev(set, record.data(), k))
      backwards.emplace_back(store::KeyView(k));
    std::vector<std::string> expected;
    for (auto it = model.rbegin(); it != model.rend(); ++it) expected.push_back(it->first);
    EXPECT_EQ(backwards, expected);
  };
  for (int round = 0; round < 2; ++round) {
    for (uint32_t op = 1; op <= 1000; ++op) {
      const std::string& name = pool[random() % pool.size()];
      store::Key key = store::MakeKey(name);
      if (random() % 5 < 3) {
        std::vector<uint8_t> record = storetest::MakeRecord(kRec, name, op);
        store::TAInsert(set, record.data(), key);
        ASSERT_EQ(store::StoreOK(), model.count(name) ? 0 : 1) << name;
        model.emplace(name, op);
      } else {
        store::TADelete(set, key);
        ASSERT_EQ(store::StoreOK(), model.erase(name)) << name;
      }
    }
    check("open");
    store::TAClose(set);
    store::TAOpen(set, "R.DAT", kRec, "R.IDX", 80);
    ASSERT_EQ(store::StoreOK(), 1);
    check("reopened");
  }
  EXPECT_GT(model.size(), 200u);
  store::TAClose(set);
}

// Three levels: inner pages split, borrow and merge too, down to an empty
// index whose pages are all free.
TEST_F(BTreeTest, ThreeLevelsUpAndDownAgain) {
  constexpr int kRec = 100;
  store::DataSet set;
  store::TACreate(set, "R.DAT", kRec, "R.IDX", 20);
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back(std::to_string(i * 7919 % 100003));
  std::mt19937 random(42);
  std::shuffle(keys.begin(), keys.end(), random);
  std::vector<uint8_t> record(kRec);
  for (size_t i = 0; i < keys.size(); ++i) {
    record = storetest::MakeRecord(kRec, keys[i], static_cast<uint32_t>(i));
    store::Key key = store::MakeKey(keys[i]);
    store::TAInsert(set, record.data(), key);
    ASSERT_EQ(store::StoreOK(), 1);
  }
  store::Key probe;
  int32_t r = 0;
  store::TARewind(set);
  store::NextKey(store::Parts(set).Index, r, probe);
  EXPECT_EQ(store::Parts(set).Index.PathLevel, 3);  // the first key lies in a leaf, at the third level

  std::shuffle(keys.begin(), keys.end(), random);
  for (size_t i = 0; i < keys.size(); ++i) {
    store::Key key = store::MakeKey(keys[i]);
    store::TADelete(set, key);
    ASSERT_EQ(store::StoreOK(), 1) << keys[i];
    if (i % 500 == 0) {
      store::CheckResult result = store::CheckDataSet("R.DAT", kRec, "R.IDX", 20, &storetest::RecordKey);
      ASSERT_TRUE(result.Consistent()) << i << ": " << result.reason;
    }
  }
  EXPECT_EQ(store::Parts(set).Index.RootPage, 0);
  EXPECT_EQ(store::Parts(set).Index.File.FreeCount, store::Parts(set).Index.File.RecCount - 1);
  EXPECT_EQ(store::Parts(set).Data.FreeCount, 3000);
  EXPECT_TRUE(storetest::ReadAll(set, kRec).empty());
  store::TAClose(set);
  EXPECT_TRUE(store::CheckDataSet("R.DAT", kRec, "R.IDX", 20, &storetest::RecordKey).Consistent());
}

}  // namespace
