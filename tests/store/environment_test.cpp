// The store in a hostile folder, on the real file system: symbolic links
// planted where it writes are never written through, and in a folder it may
// not write (run as an unprivileged user) it works where it can and refuses
// where it would need a new file, changing nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "test_files.h"
#include "store/store.h"
#include "store/store_internal.h"
#include "store/store_hooks.h"
#include "store_test_support.h"

namespace {

using storetest::FileBytes;

constexpr int kRec = 4092;
const char* kData = "ESTIMATE.DAT";
const char* kIndex = "ESTIMATE.IDX";
const std::string kPrecious = "precious bytes elsewhere\n";

class EnvironmentTest : public ::testing::Test {
 public:
  void SetUp() override {
    store::SetFileLayer(files.get());
    storetest::RecordStops();
    store::InitStore();
    store::DataSet set;
    store::TACreate(set, kData, kRec, kIndex, 80);
    for (const char* name : {"ALPHA", "BRAVO", "CHARLIE"}) {
      std::vector<uint8_t> record = storetest::MakeRecord(kRec, name, 1);
      store::Key key = store::MakeKey(name);
      store::TAInsert(set, record.data(), key);
    }
    store::TAClose(set);
    std::filesystem::create_directory("elsewhere");
    dir.Write("elsewhere/TARGET", kPrecious);
  }
  void TearDown() override {
    store::SetStopDisplay({});
    store::SetFileLayer(nullptr);
  }

  void Plant(const char* name) { ASSERT_EQ(symlink("elsewhere/TARGET", name), 0) << name; }
  store::CheckResult Check() { return store::CheckDataSet(kData, kRec, kIndex, 80, &storetest::RecordKey); }
  store::RepairResult Repair() { return store::RepairDataSet(kData, kRec, kIndex, 80, &storetest::RecordKey); }

  testsupport::TempDir dir;
  std::unique_ptr<store::FileLayer> files = store::NewSystemFileLayer();
};

bool IsLink(const char* name) {
  struct stat st {};
  return lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

TEST_F(EnvironmentTest, LinksAreNeverWrittenThrough) {
  struct Case {
    const char* what;
    const char* planted;
    std::function<void(EnvironmentTest&)> act;
    bool stillALink;  // the store refused the name rather than replacing the link
  } cases[] = {
      {"the temporary index of a rebuild", "ESTIMATE.ID$",
       [](EnvironmentTest& t) {
         std::remove(kIndex);
         store::RepairResult repair = t.Repair();
         EXPECT_TRUE(repair.repaired) << repair.reason;
         EXPECT_FALSE(IsLink(kIndex));
         EXPECT_TRUE(t.Check().Consistent());
       },
       false},
      {"the log", "ESTIMATE.WAL",
       [](EnvironmentTest&) {
         store::DataSet set;
         store::TAOpen(set, kData, kRec, kIndex, 80);
         ASSERT_EQ(store::StoreOK(), 1);
         EXPECT_NE(store::Parts(set).Log.File.Handle, 0);
         std::vector<uint8_t> record = storetest::MakeRecord(kRec, "BRAVO", 2);
         store::Key key = store::MakeKey("BRAVO");
         store::TAUpdate(set, record.data(), key);
         EXPECT_EQ(store::StoreOK(), 1);
         store::TAClose(set);
         EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status("ESTIMATE.WAL")));
       },
       false},
      {"the error report", "CQSTORE.ERR",
       [](EnvironmentTest&) {
         store::DataSet never;
         EXPECT_THROW(store::TAClose(never), store::StoreStopped);
         EXPECT_EQ(storetest::Stops().closingLine, "Could not create error file CQSTORE.ERR");
       },
       true},
      {"the set-aside records of a rebuild", "ESTIMATE.LOST",
       [](EnvironmentTest& t) {
         std::string data = FileBytes(kData);
         data += data.substr(kRec, kRec);  // a second ALPHA, which the rebuild frees
         t.dir.Write(kData, data);
         store::RepairResult repair = t.Repair();
         EXPECT_FALSE(repair.repaired);
         EXPECT_EQ(repair.reason, "ESTIMATE.LOST cannot be written (Path not found), so 1 record is left as it is.");
         EXPECT_EQ(FileBytes(kData), data);
         EXPECT_FALSE(std::filesystem::exists("ESTIMATE.ID$"));
       },
       true},
      {"the index", kIndex,
       [](EnvironmentTest& t) {
         store::CheckResult check = t.Check();
         EXPECT_EQ(check.problem, store::CheckProblem::IndexFileNoAccess) << check.reason;
         EXPECT_FALSE(check.Repairable());
         store::DataSet set;
         store::TAOpen(set, kData, kRec, kIndex, 80);
         EXPECT_EQ(store::StoreOK(), 0);
         EXPECT_EQ(store::StoreError(), 3);
       },
       true},
  };
  const std::string index = FileBytes(kIndex);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.planted == std::string(kIndex) || c.planted == std::string("ESTIMATE.WAL")) std::remove(c.planted);
    Plant(c.planted);
    store::InitStore();
    storetest::RecordStops();
    c.act(*this);
    EXPECT_EQ(FileBytes("elsewhere/TARGET"), kPrecious);
    EXPECT_EQ(IsLink(c.planted), c.stillALink);
    std::remove(c.planted);
    if (!std::filesystem::exists(kIndex)) dir.Write(kIndex, index);
  }
}

// Runs `body` in a child process as the unprivileged user nobody; the test
// fails with what the child reports.
void AsNobody(const std::function<void()>& body) {
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks in the child failed (its output is above)";
}

// A folder the program may not write, with files it may: the data set is
// used with its log, or, where there is none and none can be made, with its
// changes written straight to the files; a rebuild, which needs a new file,
// is refused in words and changes nothing; an index it may not write is
// never replaced.
TEST_F(EnvironmentTest, ReadOnlyFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  ASSERT_EQ(chmod(kData, 0666), 0);
  ASSERT_EQ(chmod(kIndex, 0666), 0);
  ASSERT_EQ(chmod("ESTIMATE.WAL", 0666), 0);
  for (bool withLog : {true, false}) {
    SCOPED_TRACE(withLog ? "with its log" : "without a log");
    if (!withLog) {
      ASSERT_EQ(std::remove("ESTIMATE.WAL"), 0);  // root may, in a folder nobody may write
    }
    AsNobody([withLog] {
      std::unique_ptr<store::FileLayer> own = store::NewSystemFileLayer();
      store::SetFileLayer(own.get());
      store::InitStore();
      store::DataSet set;
      store::TAOpen(set, kData, kRec, kIndex, 80);
      ASSERT_EQ(store::StoreOK(), 1);
      EXPECT_EQ(store::Parts(set).Log.File.Handle != 0, withLog);
      const std::string name = withLog ? "DELTA" : "ECHO";
      std::vector<uint8_t> record = storetest::MakeRecord(kRec, name, 1);
      store::Key key = store::MakeKey(name);
      store::TAInsert(set, record.data(), key);
      EXPECT_EQ(store::StoreOK(), 1);
      record = storetest::MakeRecord(kRec, "ALPHA", 2);
      key = store::MakeKey("ALPHA");
      store::TAUpdate(set, record.data(), key);
      EXPECT_EQ(store::StoreOK(), 1);
      store::TAClose(set);
      EXPECT_EQ(store::ClosedCleanly(kData, kRec, kIndex, 80), withLog);
      EXPECT_TRUE(store::CheckDataSet(kData, kRec, kIndex, 80, &storetest::RecordKey).Consistent());

      const std::string data = FileBytes(kData), index = FileBytes(kIndex);
      store::RepairResult repair = store::RepairDataSet(kData, kRec, kIndex, 80, &storetest::RecordKey);
      EXPECT_FALSE(repair.repaired);
      EXPECT_EQ(repair.reason,
                "ESTIMATE.IDX cannot be rebuilt: no new file can be made in this folder (File access denied).");
      EXPECT_EQ(FileBytes(kData), data);
      EXPECT_EQ(FileBytes(kIndex), index);
    });
  }
  ASSERT_EQ(chmod(kIndex, 0444), 0);
  AsNobody([] {
    std::unique_ptr<store::FileLayer> own = store::NewSystemFileLayer();
    store::SetFileLayer(own.get());
    store::CheckResult check = store::CheckDataSet(kData, kRec, kIndex, 80, &storetest::RecordKey);
    EXPECT_EQ(check.problem, store::CheckProblem::IndexFileNoAccess) << check.reason;
    EXPECT_FALSE(check.Repairable());
  });
  ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
}

}  // namespace
