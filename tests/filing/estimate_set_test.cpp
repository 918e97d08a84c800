// Opening the estimate data set: the index rebuilt from the data file when it
// is lost, damaged or stale; a data file that cannot be used, or one in use
// by another copy of the program, refused with both files left as they were.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "book/estimate_set.h"
#include "filing/filing.h"
#include "store/store.h"
#include "filing_fixture.h"

namespace filingtest {
namespace {

using fixture::NamedEstimate;

constexpr int kIndexPage = 3209;

std::vector<EstimateRecord> Named(const std::vector<std::string>& names) {
  std::vector<EstimateRecord> all;
  for (const std::string& n : names) all.push_back(NamedEstimate(n));
  return all;
}

// 60 estimates: more than one index page, so the tree has a root and leaves.
std::vector<std::string> ManyNames() {
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "JOB %03d", (i * 37) % 60);
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class EstimateSetTest : public FilingTest {
 protected:
  // Runs the program expecting the rebuild message with the count, then
  // lists the names through the Utilities menu.
  void RunExpectingRebuild(int estimates) {
    const std::string message = "Index rebuilt: " + std::to_string(estimates) + " estimates.";
    keys.Check([message](const HeadlessBackend& s) {
          EXPECT_TRUE(s.Shows(message)) << s.Picture();
          EXPECT_TRUE(s.Shows("Press <Enter> to continue..."));
        })
        .Type("\r")
        .Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("Choice?")) << s.Picture(); })
        .Type("x");
    RunProgram();
  }

  // Runs the program expecting the abort screen naming the file; a key ends it.
  void RunExpectingAbort(const std::string& text) {
    keys.Check([text](const HeadlessBackend& s) {
          EXPECT_TRUE(s.Shows("Cinquote - Program Aborted")) << s.Picture();
          EXPECT_TRUE(s.Shows(text)) << s.Picture();
          EXPECT_EQ(s.AttrAt(2, 1) & 0x0f, console::Red);
        })
        .Type("k");
    // The key that ends the abort screen is left unread.
    EXPECT_EQ(testsupport::RunCinquote(keys), 0);
    EXPECT_NE(keys.LastSnapshotShowing("Cinquote - Program Aborted"), nullptr) << keys.Picture();
  }
};

TEST_F(EstimateSetTest, LostIndexIsRebuiltWithoutTheDeletedEstimates) {
  Seed(Named({"DELTA", "ALPHA", "ECHO", "CHARLIE", "BRAVO"}));
  keys.Type("d").Line("charlie").Type("d").Line("echo").Type("x");
  RunProgram();
  ASSERT_EQ(std::remove("ESTIMATE.IDX"), 0);
  keys = HeadlessBackend();
  RunExpectingRebuild(3);
  EXPECT_EQ(FiledNames(), (std::vector<std::string>{"ALPHA", "BRAVO", "DELTA"}));
  // The freed records are reused: two more estimates do not grow the file.
  const std::string before = dir.Read("ESTIMATE.DAT");
  Seed(Named({"FOXTROT", "GOLF"}));
  EXPECT_EQ(dir.Read("ESTIMATE.DAT").size(), before.size());
  EXPECT_EQ(FiledNames().size(), 5u);
}

TEST_F(EstimateSetTest, DamagedOrStaleFilesAreRepairedFromTheRecords) {
  struct Case {
    const char* name;
    void (*damage)(const testsupport::TempDir& files, const std::string& olderIndex, const std::string& olderData);
  };
  const Case cases[] = {
      {"an index page overwritten",
       [](const testsupport::TempDir& files, const std::string&, const std::string&) {
         std::string index = files.Read("ESTIMATE.IDX");
         for (int i = 0; i < kIndexPage; ++i) index[2 * kIndexPage + i] = static_cast<char>(0xA5 ^ i);
         files.Write("ESTIMATE.IDX", index);
       }},
      {"headers and index of an earlier state (a crash before the close)",
       [](const testsupport::TempDir& files, const std::string& olderIndex, const std::string& olderData) {
         std::string data = files.Read("ESTIMATE.DAT");
         data.replace(0, 4092, olderData.substr(0, 4092));
         files.Write("ESTIMATE.DAT", data);
         files.Write("ESTIMATE.IDX", olderIndex);
       }},
  };
  const std::vector<std::string> names = ManyNames();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("ESTIMATE.DAT");
    std::remove("ESTIMATE.IDX");
    Seed(Named(std::vector<std::string>(names.begin(), names.begin() + 40)));
    const std::string olderIndex = dir.Read("ESTIMATE.IDX");
    const std::string olderData = dir.Read("ESTIMATE.DAT");
    Seed(Named(std::vector<std::string>(names.begin() + 40, names.end())));
    ASSERT_GE(dir.Read("ESTIMATE.IDX").size(), 3u * kIndexPage);
    c.damage(dir, olderIndex, olderData);
    keys = HeadlessBackend();
    RunExpectingRebuild(60);
    EXPECT_EQ(FiledNames(), Sorted(names));
  }
}

TEST_F(EstimateSetTest, UnusableDataFileIsRefusedAndNothingIsChanged) {
  struct Case {
    const char* name;
    void (*prepare)(const testsupport::TempDir& files);
    const char* shown;
  };
  const Case cases[] = {
      {"data file missing beside its index", [](const testsupport::TempDir&) { std::remove("ESTIMATE.DAT"); },
       "ESTIMATE.DAT is missing"},
      {"a symbolic link in place of the index",
       [](const testsupport::TempDir&) {
         std::rename("ESTIMATE.IDX", "OTHER.IDX");
         ASSERT_EQ(symlink("OTHER.IDX", "ESTIMATE.IDX"), 0);
       },
       "ESTIMATE.IDX is a symbolic link; it is not followed."},
      {"data file that cannot be opened",
       [](const testsupport::TempDir&) {
         std::remove("ESTIMATE.DAT");
         mkdir("ESTIMATE.DAT", 0755);
       },
       "Cannot open ESTIMATE.DAT: File access denied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("ESTIMATE.DAT");
    std::remove("ESTIMATE.IDX");
    Seed(Named({"ALPHA", "BRAVO"}));
    c.prepare(dir);
    const bool hadData = dir.Exists("ESTIMATE.DAT");
    const std::string data = hadData ? dir.Read("ESTIMATE.DAT") : "";
    const std::string index = dir.Read("ESTIMATE.IDX");
    const bool hadOther = dir.Exists("OTHER.IDX");
    keys = HeadlessBackend();
    RunExpectingAbort(c.shown);
    EXPECT_EQ(dir.Exists("ESTIMATE.DAT"), hadData);
    if (hadData) {
      EXPECT_EQ(dir.Read("ESTIMATE.DAT"), data);
    }
    EXPECT_EQ(dir.Read("ESTIMATE.IDX"), index);
    EXPECT_FALSE(dir.Exists("CQSTORE.ERR"));
    if (hadOther) std::remove("OTHER.IDX");
  }
}

// A data file made with another record size (4084 for 4092), or shorter
// than one record, ends in the store's fatal stop while its header is read:
// the error window, CQSTORE.ERR naming the file, record 0 and GetRec, exit
// code 0, and both files as they were.
TEST_F(EstimateSetTest, ForeignOrShortDataFileEndsInTheFatalStop) {
  struct Case {
    const char* name;
    void (*prepare)(const testsupport::TempDir& files);
    const char* error;
    bool deeper;  // the error came inside GetRec, called by the open: a last line names TAOpen
  };
  const Case cases[] = {
      {"another record size",
       [](const testsupport::TempDir& files) {
         std::string data = files.Read("ESTIMATE.DAT");
         data[12] = static_cast<char>(4084 & 0xFF);  // the header's record size, 16 bits
         data[13] = static_cast<char>(4084 >> 8);
         files.Write("ESTIMATE.DAT", data);
       },
       "Error 1003: Data File created with different record size", false},
      {"shorter than one record, longer than a header",
       [](const testsupport::TempDir& files) { files.Write("ESTIMATE.DAT", files.Read("ESTIMATE.DAT").substr(0, 14)); },
       "Error 100: Disk read error", true},
      {"shorter than a header",
       [](const testsupport::TempDir& files) { files.Write("ESTIMATE.DAT", std::string(10, '\0')); },
       "Error 100: Disk read error", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("ESTIMATE.DAT");
    std::remove("ESTIMATE.IDX");
    std::remove("CQSTORE.ERR");
    Seed(Named({"ALPHA", "BRAVO"}));
    c.prepare(dir);
    const std::string data = dir.Read("ESTIMATE.DAT");
    const std::string index = dir.Read("ESTIMATE.IDX");
    const std::string window = std::string(c.error).substr(6, std::string(c.error).find(':') - 6);
    keys = HeadlessBackend();
    keys.Check([window](const HeadlessBackend& s) {
          EXPECT_EQ(s.Text(29, 18, 20), " Record Store Error ") << s.Picture();
          EXPECT_TRUE(s.Shows(window + ":")) << s.Picture();
          EXPECT_TRUE(s.Shows("See CQSTORE.ERR for more information")) << s.Picture();
        })
        .Type("k");
    EXPECT_EQ(testsupport::RunCinquote(keys), 0);
    const std::string report = dir.Read("CQSTORE.ERR");
    EXPECT_NE(report.find(std::string("\r\n\r\n") + c.error + "\r\n\r\nFile: ESTIMATE.DAT\r\nRecord: 0\r\n\r\n"
                          "Error occured in procedure/function GetRec\r\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("As a result from a call to TAOpen\r\n") != std::string::npos, c.deeper) << report;
    EXPECT_EQ(dir.Read("ESTIMATE.DAT"), data);
    EXPECT_EQ(dir.Read("ESTIMATE.IDX"), index);
  }
}

// A first start cut short (stopped, or a power loss, before both files were
// whole on the disk, and so before any log was made) leaves them empty or
// torn inside their headers: no estimate can be there, and the next start
// makes the data set afresh instead of refusing it.
TEST_F(EstimateSetTest, AFirstStartCutShortStartsAgain) {
  std::string header(4092, '\0');  // a whole, empty data file's header
  header.replace(0, 4, "\xFF\xFF\xFF\xFF");
  header[12] = static_cast<char>(4092 & 0xFF);
  header[13] = static_cast<char>(4092 >> 8);
  struct Case {
    const char* what;
    std::string data;
    const char* index;  // nullptr: none
  } cases[] = {
      {"both empty", "", ""},
      {"the data file empty, no index", "", nullptr},
      {"the data file torn inside its header", std::string(100, '\0'), nullptr},
      {"both of a header's length, zeros", std::string(4092, '\0'), "zeros"},
      {"a whole data file, the index torn", header, "torn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"ESTIMATE.DAT", "ESTIMATE.IDX", "ESTIMATE.WAL"}) std::remove(name);
    dir.Write("ESTIMATE.DAT", c.data);
    if (c.index != nullptr)
      dir.Write("ESTIMATE.IDX", std::string(c.index) == "zeros" ? std::string(kIndexPage, '\0')
                                : std::string(c.index) == "torn" ? std::string(50, '\0') : "");
    keys = HeadlessBackend();
    keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("Choice?")) << s.Picture(); }).Type("x");
    RunProgram();
    EXPECT_EQ(dir.Read("ESTIMATE.DAT"), header);
    EXPECT_EQ(dir.Read("ESTIMATE.IDX").size(), static_cast<size_t>(kIndexPage));
    EXPECT_TRUE(FiledNames().empty());
  }
}

// Files an estimate and stops without closing, as a kill leaves the data
// set: the change is in the log, and in the files as far as they got it.
void FileWithoutClosing(const std::string& name) {
  HeadlessBackend quiet;
  quiet.Type("\r\r");
  console::StartConsole(quiet);
  filing::ResetFilingState();
  store::InitStore();
  filing::OpenEstimateSet();
  estimate::Working.Estimate = NamedEstimate(name);
  ASSERT_TRUE(book::InsertWorkingEstimate());
  filing::ResetFilingState();
}

// A log the start cannot play is said on the screen once, kept aside, and
// the program goes on with the files as they are: one damaged, and one of
// other files (a backup put back over the files, the log of a later run
// left beside them).
TEST_F(EstimateSetTest, ALogThatCannotBePlayedIsSaidAtTheStart) {
  struct Case {
    const char* what;
    std::function<void(const testsupport::TempDir&)> prepare;
    std::vector<std::string> rows;  // the notice, from row 12
    std::vector<std::string> filed;
  } cases[] = {
      {"damaged",
       [](const testsupport::TempDir& files) {
         FileWithoutClosing("CHARLIE");
         std::string log = files.Read("ESTIMATE.WAL");
         log[20] ^= 1;
         files.Write("ESTIMATE.WAL", log);
       },
       {"ESTIMATE.WAL is damaged: its header cannot be read, and the 1 whole change",
        "after it cannot be played; the log is kept as ESTIMATE.WAL.1."},
       {"ALPHA", "BRAVO", "CHARLIE"}},
      {"of other files",
       [](const testsupport::TempDir& files) {
         const std::string data = files.Read("ESTIMATE.DAT"), index = files.Read("ESTIMATE.IDX");
         FileWithoutClosing("CHARLIE");
         filing::CloseEstimateSet();
         FileWithoutClosing("DELTA");
         files.Write("ESTIMATE.DAT", data);  // in place: the same inodes
         files.Write("ESTIMATE.IDX", index);
       },
       {"ESTIMATE.WAL holds 1 change written for other files, not these; it was not",
        "played; the log is kept as ESTIMATE.WAL.1."},
       {"ALPHA", "BRAVO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"ESTIMATE.DAT", "ESTIMATE.IDX", "ESTIMATE.WAL", "ESTIMATE.WAL.1"}) std::remove(name);
    Seed(Named({"ALPHA", "BRAVO"}));
    c.prepare(dir);
    const std::string damaged = dir.Read("ESTIMATE.WAL");
    keys = HeadlessBackend();
    keys.Check([&c](const HeadlessBackend& s) {
          for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_NE(s.TrimmedRow(static_cast<int>(12 + i)).find(c.rows[i]), std::string::npos) << s.Picture();
          EXPECT_TRUE(s.Shows("Press <Enter> to continue...")) << s.Picture();
        })
        .Type("\r")
        .Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("Choice?")) << s.Picture(); })
        .Type("x");
    RunProgram();
    EXPECT_EQ(dir.Read("ESTIMATE.WAL.1"), damaged);
    EXPECT_EQ(FiledNames(), c.filed);
  }
}

// A rebuild that sets free a record still holding an estimate sets it aside
// in ESTIMATE.LOST, whole, and the notice says so: here a second record
// filed under a name that another record already has.
TEST_F(EstimateSetTest, ARebuildSetsAsideWhatItFreesAndSaysSo) {
  Seed(Named({"ALPHA", "BRAVO"}));
  std::string data = dir.Read("ESTIMATE.DAT");
  const std::string second = data.substr(4092, 4092);  // ALPHA, record 1
  data += second;                                      // record 3: ALPHA again
  dir.Write("ESTIMATE.DAT", data);
  std::remove("ESTIMATE.IDX");
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(s.TrimmedRow(13), std::string(25, ' ') + "Index rebuilt: 2 estimates.") << s.Picture();
        EXPECT_EQ(s.TrimmedRow(15), std::string(20, ' ') + "1 estimate set aside in ESTIMATE.LOST.") << s.Picture();
      })
      .Type("\r")
      .Type("x");
  RunProgram();
  EXPECT_EQ(dir.Read("ESTIMATE.LOST"), second);
  EXPECT_EQ(FiledNames(), (std::vector<std::string>{"ALPHA", "BRAVO"}));
}

TEST_F(EstimateSetTest, SecondCopyOfTheProgramIsRefusedWithoutTouchingTheFiles) {
  Seed(Named({"ALPHA"}));
  const std::string data = dir.Read("ESTIMATE.DAT");
  const std::string index = dir.Read("ESTIMATE.IDX");
  // The first copy: a lock on the data file, as a running program holds it.
  int fd = open("ESTIMATE.DAT", O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  RunExpectingAbort("The estimate data set is in use by another copy of the program.");
  close(fd);
  EXPECT_EQ(dir.Read("ESTIMATE.DAT"), data);
  EXPECT_EQ(dir.Read("ESTIMATE.IDX"), index);
  // Once the first copy has ended the data set opens again.
  keys = HeadlessBackend();
  keys.Type("x");
  RunProgram();
  EXPECT_EQ(FiledNames(), std::vector<std::string>{"ALPHA"});
}

TEST_F(EstimateSetTest, ClosingADataSetThatNeverOpenedDoesNothing) {
  filing::ResetFilingState();
  filing::CloseEstimateSet();
  filing::CloseEstimateSet();
  EXPECT_FALSE(dir.Exists("ESTIMATE.DAT"));
  EXPECT_FALSE(dir.Exists("ESTIMATE.IDX"));
}

}  // namespace
}  // namespace filingtest
