// The fatal stop: tone, window, CQSTORE.ERR, stop hook, exit code 0.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_files.h"
#include "store/store.h"
#include "store/store_hooks.h"
#include "store_test_support.h"

namespace {

using storetest::FileBytes;
using storetest::Stops;

// Each test runs the store on real files through a fault-injecting layer. Stops() keeps what the
// last fatal stop did, and RecordStops clears the way for it before every test.
class FatalStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The layer goes in before InitStore. Tests that want a stop hook set it after this, because
    // InitStore resets the hook.
    store::SetFileLayer(&faulty);
    storetest::RecordStops();
    store::InitStore();
  }
  // These settings are global and outlive the fixture. The store would otherwise keep a pointer to
  // the destroyed faulty member, and the refusing allocator of one test would reach the next.
  void TearDown() override {
    store::SetStopDisplay({});
    store::SetFileLayer(nullptr);
    store::SetStoreAllocator(nullptr);
  }

  // ESTIMATE.DAT with 100-byte records, long enough for a 4092-byte header.
  void MakeSmallRecordSet() {
    store::DataSet set;
    store::TACreate(set, "ESTIMATE.DAT", 100, "ESTIMATE.IDX", 80);
    // 41 records of 100 bytes make 4100 bytes by themselves, just over 4092; 40 would make only
    // 4000.
    for (int i = 0; i < 41; ++i) {
      std::vector<uint8_t> record = storetest::MakeRecord(100, "N" + std::to_string(i), 1);
      store::Key key = store::MakeKey("N" + std::to_string(i));
      store::TAInsert(set, record.data(), key);
    }
    store::TAClose(set);
  }

  testsupport::TempDir dir;
  std::unique_ptr<store::FileLayer> files = store::NewSystemFileLayer();
  // Holds a reference to *files, so it must stay declared after files: it is then built later and
  // destroyed earlier.
  storetest::FaultyFiles faulty{*files};
};

// Ends every line with CR LF, the last one too, and turns an empty string into a blank line: {"a",
// ""} gives "a\r\n\r\n".
std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

TEST_F(FatalStopTest, DataFileOfAnotherRecordSize) {
  MakeSmallRecordSet();
  store::SetStopHook(&storetest::RecordingHook);
  store::DataSet set;
  try {
    // The file is long enough for the header to be read whole, so the stop comes from the
    // differing record size and not from a short read.
    store::TAOpen(set, "ESTIMATE.DAT", 4092, "ESTIMATE.IDX", 80);
    FAIL() << "no fatal stop";
  } catch (const store::StoreStopped& stopped) {
    EXPECT_EQ(stopped.exitCode, 0);
  }
  EXPECT_EQ(FileBytes("CQSTORE.ERR"), Lines({"Record Store Fatal Error generated at  9:5:7 3/4/2024", "",
                                             "Error 1003: Data File created with different record size", "",
                                             "File: ESTIMATE.DAT", "Record: 0", "",
                                             "Error occured in procedure/function GetRec"}));
  // The hook runs after the window is shown and before the program ends.
  EXPECT_EQ(Stops().calls, (std::vector<std::string>{"tone", "window", "hook", "end"}));
  EXPECT_EQ(Stops().errorNumber, 1003);
  // The message starts with its colon, since the report puts it straight behind the number: "Error
  // 1003" and ": Data File..." join into one line.
  EXPECT_EQ(Stops().message, ": Data File created with different record size");
  EXPECT_EQ(Stops().closingLine, "See CQSTORE.ERR for more information");
  EXPECT_EQ(Stops().exitCode, 0);
}

TEST_F(FatalStopTest, FailedIndexPageReadWhileReadingByKey) {
  // Keys in ascending order: the leaves split off to the right, and page 5
  // ends up holding N058..N075.
  store::DataSet set;
  store::TACreate(set, "ESTIMATE.DAT", 4092, "ESTIMATE.IDX", 80);
  for (int i = 1; i <= 75; ++i) {
    char name[8];
    // The zero padding makes text order equal number order; without it N10 would sort before N9.
    std::snprintf(name, sizeof name, "N%03d", i);
    std::vector<uint8_t> record = storetest::MakeRecord(4092, name, 1);
    store::Key key = store::MakeKey(name);
    store::TAInsert(set, record.data(), key);
  }
  store::TAClose(set);
  store::TAOpen(set, "ESTIMATE.DAT", 4092, "ESTIMATE.IDX", 80);
  // Set only after the open, so that the open's own reads pass. The position is a byte offset:
  // page 5 starts at 5 * 3209 = 16045, and reads of other index pages still succeed, which lets
  // the search get as far as the leaf.
  faulty.failIf = [](const storetest::Call& call) {
    return call.kind == storetest::Call::Read && call.name == "ESTIMATE.IDX" && call.position == 5 * 3209;
  };
  // N060 lies within N058..N075, so the search has to read page 5.
  store::Key key = store::MakeKey("N060");
  std::vector<uint8_t> record(4092);
  EXPECT_THROW(store::TARead(set, record.data(), key, true), store::StoreStopped);
  // The report names both the procedure that failed, GetRec, and the outer call that led to it,
  // TARead.
  EXPECT_EQ(FileBytes("CQSTORE.ERR"),
            Lines({"Record Store Fatal Error generated at  9:5:7 3/4/2024", "", "Error 100: Disk read error", "",
                   "File: ESTIMATE.IDX", "Record: 5", "", "Error occured in procedure/function GetRec",
                   "As a result from a call to TARead"}));
  EXPECT_EQ(Stops().calls, (std::vector<std::string>{"tone", "window", "end"}));  // no hook was set
}

TEST_F(FatalStopTest, ErrorFileThatCannotBeMade) {
  // A directory that already has the report's name keeps the file from being created.
  std::filesystem::create_directory("CQSTORE.ERR");
  store::DataSet set;
  // Closing a data set that was never opened is the shortest way to a fatal stop, here error 103.
  EXPECT_THROW(store::TAClose(set), store::StoreStopped);
  EXPECT_EQ(Stops().errorNumber, 103);
  EXPECT_EQ(Stops().message, ": File not open");
  EXPECT_EQ(Stops().closingLine, "Could not create error file CQSTORE.ERR");
  EXPECT_EQ(Stops().exitCode, 0);
}

// On a full disk the report is made but cannot be written: it is removed,
// and the window says it could not be made.
TEST_F(FatalStopTest, ReportThatCannotBeWrittenWholeIsRemoved) {
  faulty.failIf = [](const storetest::Call& call) {
    return call.kind == storetest::Call::Write && call.name == "CQSTORE.ERR";
  };
  store::DataSet set;
  EXPECT_THROW(store::TAClose(set), store::StoreStopped);
  EXPECT_EQ(Stops().closingLine, "Could not create error file CQSTORE.ERR");
  EXPECT_FALSE(std::filesystem::exists("CQSTORE.ERR"));
}

// A store error while the stop hook closes the data set ends the program
// at once: no second tone, window or report.
TEST_F(FatalStopTest, ErrorInsideTheStopHookEndsAtOnce) {
  // Static because the hook is a lambda without captures and can reach only such variables. The -1
  // tells a hook that never ran from one that saw 0.
  static store::DataSet set;
  static int hookCalls = 0;
  static int fatalDuringHook = -1;
  hookCalls = 0;
  store::SetStopHook([] {
    ++hookCalls;
    fatalDuringHook = store::InFatalStop();
    store::TAClose(set);  // fails: every call fails from here on
  });
  store::TACreate(set, "ESTIMATE.DAT", 4092, "ESTIMATE.IDX", 80);
  // Counting from calls() + 1 lets everything up to the end of TACreate pass and fails the first
  // file call of the insert. The report's calls fail as well, hence the closing line below.
  faulty.Plan(storetest::FaultyFiles::Mode::FailFromThenOn, faulty.calls() + 1);
  std::vector<uint8_t> record = storetest::MakeRecord(4092, "X", 1);
  store::Key key = store::MakeKey("X");
  EXPECT_THROW(store::TAInsert(set, record.data(), key), store::StoreStopped);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(fatalDuringHook, 1);
  // This hook does not record itself, so no "hook" entry appears; hookCalls shows that it ran
  // once.
  EXPECT_EQ(Stops().calls, (std::vector<std::string>{"tone", "window", "end"}));
  EXPECT_EQ(Stops().closingLine, "Could not create error file CQSTORE.ERR");
  EXPECT_EQ(Stops().exitCode, 0);
}

TEST_F(FatalStopTest, NotEnoughMemoryAtStart) {
  store::SetStopHook(&storetest::RecordingHook);
  // Small requests still succeed, so InitStore gets as far as the larger one for the page stack.
  store::SetStoreAllocator([](std::size_t size) -> void* { return size > 4092 ? nullptr : std::malloc(size); });
  EXPECT_THROW(store::InitStore(), store::StoreStopped);
  EXPECT_EQ(Stops().errorNumber, 1005);
  EXPECT_EQ(Stops().message, ": Not enough memory for page stack");
  EXPECT_EQ(Stops().calls, (std::vector<std::string>{"tone", "window", "end"}));  // the hook was reset
  // No file is involved, so the File and Record lines are left out, and the procedure name is
  // empty, leaving a trailing space.
  EXPECT_EQ(FileBytes("CQSTORE.ERR"),
            Lines({"Record Store Fatal Error generated at  9:5:7 3/4/2024", "",
                   "Error 1005: Not enough memory for page stack", "", "Error occured in procedure/function "}));
}

TEST_F(FatalStopTest, WithoutADisplayTheStopThrows) {
  // Takes away the recording display that SetUp installed; the report is still written and the
  // stop still throws.
  store::SetStopDisplay({});
  store::DataSet set;
  try {
    store::TAClose(set);
    FAIL() << "no fatal stop";
  } catch (const store::StoreStopped& stopped) {
    EXPECT_EQ(stopped.exitCode, 0);
  }
  EXPECT_NE(FileBytes("CQSTORE.ERR").find("Error 103: File not open\r\n"), std::string::npos);
}

}  // namespace
