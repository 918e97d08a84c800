// Data files: header, record numbering, the free chain, and the errors of
// opening, making, reading and writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "test_files.h"
#include "store/store_internal.h"
#include "store/store_hooks.h"
#include "store_test_support.h"

namespace {

using storetest::FileBytes;
using storetest::Int32At;
using storetest::Stops;

// Checks data files from both sides: the fields of an open DataFile and the raw bytes it leaves on
// disk. Before each test SetUp installs the system file layer, starts recording stops and
// initialises the store; calls then go straight to files named relative to the temporary
// directory. Errors come in two kinds: reported ones are read from StoreOK and StoreError, while
// fatal ones throw StoreStopped and go through ExpectStop. The last two tests check the tables
// behind the error numbers and texts.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::SetFileLayer(files.get());
    storetest::RecordStops();
    store::InitStore();
  }
  void TearDown() override {
    store::SetStopDisplay({});
    // The store holds a bare pointer to the layer, so it is detached here, before the fixture's
    // members are destroyed.
    store::SetFileLayer(nullptr);
  }

  // Runs an action that must end in the fatal stop with `error`.
  template <typename F>
  void ExpectStop(int error, F action) {
    EXPECT_THROW(action(), store::StoreStopped);
    EXPECT_EQ(store::StoreError(), error);
    EXPECT_EQ(Stops().errorNumber, error);
    EXPECT_EQ(Stops().message, std::string(": ") + store::StoreErrorText(error));
    // Starts the store afresh, so that one test can expect several stops in a row.
    store::InitStore();
  }

  // Declared before the layer and so destroyed after it: the directory outlives the object that
  // works on its files.
  testsupport::TempDir dir;
  std::unique_ptr<store::FileLayer> files = store::NewSystemFileLayer();
};

TEST_F(DataFileTest, NewFileIsOneHeaderRecord) {
  store::DataFile f;
  store::MakeFile(f, "T.DAT", 100);
  ASSERT_EQ(store::StoreOK(), 1);
  std::string bytes = FileBytes("T.DAT");
  ASSERT_EQ(bytes.size(), 100u);
  EXPECT_EQ(Int32At(bytes, 0), -1);
  EXPECT_EQ(Int32At(bytes, 4), 0);
  EXPECT_EQ(Int32At(bytes, 8), 0);
  // The record size is stored low byte first. The casts keep a byte of 0x80 or more from being
  // sign-extended where char is signed.
  EXPECT_EQ(static_cast<uint8_t>(bytes[12]) | static_cast<uint8_t>(bytes[13]) << 8, 100);
  EXPECT_EQ(bytes.find_first_not_of('\0', 14), std::string::npos);
  store::CloseFile(f);
}

TEST_F(DataFileTest, FreedRecordsAreReusedLastFreedFirstThenTheFileGrows) {
  store::DataFile f;
  store::MakeFile(f, "T.DAT", 100);
  std::vector<uint8_t> record(100, 0xAB);
  // Record 0 is the header, so the first record added is number 1.
  for (int expected = 1; expected <= 6; ++expected) {
    int32_t n = 0;
    store::AddRec(f, n, record.data());
    EXPECT_EQ(n, expected);
  }
  // Freeing 5 and then 3 gives the chain 3 -> 5 -> -1. Record n starts at byte n * 100, so the
  // links are read at 300 and 500, while the file is still open.
  store::DeleteRec(f, 5);
  store::DeleteRec(f, 3);
  EXPECT_EQ(f.FreeHead, 3);
  EXPECT_EQ(f.FreeCount, 2);
  std::string bytes = FileBytes("T.DAT");
  EXPECT_EQ(Int32At(bytes, 500), -1);
  EXPECT_EQ(Int32At(bytes, 300), 5);
  // A freed record is zero after its link.
  EXPECT_EQ(bytes.substr(504, 96), std::string(96, '\0'));
  EXPECT_EQ(bytes.substr(304, 96), std::string(96, '\0'));

  int32_t n = 0;
  store::AddRec(f, n, record.data());
  EXPECT_EQ(n, 3);
  EXPECT_EQ(f.FreeCount, 1);
  // n still holds 3 from the call before; AddRec only sets it, and takes the next free record, 5.
  store::AddRec(f, n, record.data());
  EXPECT_EQ(n, 5);
  EXPECT_EQ(f.FreeHead, -1);
  EXPECT_EQ(f.FreeCount, 0);
  store::AddRec(f, n, record.data());
  EXPECT_EQ(n, 7);
  store::CloseFile(f);
  EXPECT_EQ(Int32At(FileBytes("T.DAT"), 0), -1);
  // The chain was empty, so the last add made record 7: records 0 to 7 of 100 bytes are 800.
  EXPECT_EQ(FileBytes("T.DAT").size(), 800u);
}

TEST_F(DataFileTest, CloseClearsTheRestOfTheHeaderRecord) {
  store::DataFile f;
  store::MakeFile(f, "T.DAT", 100);
  store::CloseFile(f);
  std::string bytes = FileBytes("T.DAT");
  // Bytes 20 to 24 lie past the 14 that the header uses. Nothing is added or freed after the
  // reopening, so the clearing does not depend on a change.
  bytes.replace(20, 5, "JUNK!");
  dir.Write("T.DAT", bytes);
  store::OpenFile(f, "T.DAT", 100);
  ASSERT_EQ(store::StoreOK(), 1);
  store::CloseFile(f);
  EXPECT_EQ(FileBytes("T.DAT").find_first_not_of('\0', 14), std::string::npos);
}

TEST_F(DataFileTest, MissingFileIsReportedNotFatal) {
  store::DataFile f;
  store::OpenFile(f, "NONE.DAT", 100);
  EXPECT_EQ(store::StoreOK(), 0);
  EXPECT_EQ(store::StoreError(), 2);
  EXPECT_TRUE(Stops().calls.empty());
  // A file that cannot be made is reported the same way, without a number.
  store::MakeFile(f, "NO/SUCH/DIR.DAT", 100);
  EXPECT_EQ(store::StoreOK(), 0);
  EXPECT_EQ(store::StoreError(), 0);
  EXPECT_TRUE(Stops().calls.empty());
}

TEST_F(DataFileTest, ReadingAtOrPastTheEndIsADiskReadError) {
  store::DataFile f;
  store::MakeFile(f, "T.DAT", 100);
  std::vector<uint8_t> record(100, 1);
  int32_t n = 0;
  store::AddRec(f, n, record.data());
  // Numbers start at 0 with the header, so the count of records is also the number just past the
  // last one.
  ExpectStop(100, [&] { store::GetRec(f, f.RecCount, record.data()); });
}

TEST_F(DataFileTest, RecordSizesOutOfRangeStopAfterTheFileIsMade) {
  struct Case {
    uint16_t size;
    // Each size is one step outside the range: 4092 is accepted elsewhere, and 13 bytes cannot
    // hold the 14-byte header.
    int error;
  } cases[] = {{4093, 1000}, {13, 1001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    store::DataFile f;
    ExpectStop(c.error, [&] { store::MakeFile(f, "BIG.DAT", c.size); });
    EXPECT_TRUE(dir.Exists("BIG.DAT"));
    EXPECT_EQ(FileBytes("BIG.DAT").size(), 0u);
    // The file is empty, yet the error is not the read error 100: the size is checked before the
    // header is read.
    ExpectStop(c.error, [&] { store::OpenFile(f, "BIG.DAT", c.size); });
  }
}

TEST_F(DataFileTest, OpeningWithAnotherRecordSize) {
  store::DataFile f;
  store::MakeFile(f, "T.DAT", 100);
  std::vector<uint8_t> record(100, 1);
  int32_t n = 0;
  for (int i = 0; i < 3; ++i) store::AddRec(f, n, record.data());
  store::CloseFile(f);
  // 400 bytes: long enough for a 200-byte header record, too short for 4092.
  ExpectStop(1003, [&] { store::OpenFile(f, "T.DAT", 200); });
  // The header record cannot be read in full, so this is the read error and not the 1003 of a
  // differing size.
  ExpectStop(100, [&] { store::OpenFile(f, "T.DAT", 4092); });
}

// Record numbers are signed 32-bit: a file whose next record would be past
// the last stops the program and is not grown, never wrapped.
TEST_F(DataFileTest, RecordNumbersNeverWrap) {
  store::DataFile f;
  store::MakeFile(f, "T.DAT", 100);
  // Set by hand, since a real file with this many records would take over 200 GB.
  f.RecCount = INT32_MAX;
  std::vector<uint8_t> record(100, 0);
  int32_t n = 0;
  ExpectStop(1008, [&] { store::AddRec(f, n, record.data()); });
  EXPECT_EQ(f.RecCount, INT32_MAX);
  EXPECT_EQ(FileBytes("T.DAT").size(), 100u);
}

// A limit on the size of files (with SIGXFSZ ignored, so that the write
// fails with EFBIG) is a disk write error: the orderly stop with 101.
TEST_F(DataFileTest, FileSizeLimitIsADiskWriteError) {
  // Output still buffered at the fork would be printed by both processes.
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    // The limit is per file and binds the child alone. 12276 bytes hold the data file's header and
    // two records, so ten inserts must run into it.
    rlimit limit{3 * 4092, 3 * 4092};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::unique_ptr<store::FileLayer> own = store::NewSystemFileLayer();
    store::SetFileLayer(own.get());
    store::SetStopDisplay({});
    store::InitStore();
    store::DataSet set;
    try {
      store::TACreate(set, "L.DAT", 4092, "L.IDX", 80);
      for (int i = 0; i < 10; ++i) {
        std::vector<uint8_t> record = storetest::MakeRecord(4092, "N" + std::to_string(i), 1);
        store::Key key = store::MakeKey("N" + std::to_string(i));
        store::TAInsert(set, record.data(), key);
      }
    } catch (const store::StoreStopped&) {
      // _exit leaves without running the test framework's clean-up in the child. Status 0 means a
      // stop with 101, 1 another error.
      _exit(store::StoreError() == 101 ? 0 : 1);
    }
    _exit(2);  // never stopped
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Tested first because the exit status means something only after a normal exit; a SIGXFSZ that
  // was not ignored would show here.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DosErrorCode, FromErrno) {
  struct Case {
    int err, code;
  } cases[] = {{ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3}, {EMFILE, 4},  {ENFILE, 4},
               {EACCES, 5},  {EPERM, 5},   {EROFS, 5},        {EISDIR, 5}, {ETXTBSY, 5}, {EBADF, 6},
               {ENOMEM, 8},  {ENOSPC, 101}, {EDQUOT, 101},    {EFBIG, 101}, {EIO, 100}};
  // The second argument is the code for a plain EIO, 100 for reading or 101 for writing. A full
  // disk, quota or size limit gives 101 even when 100 is passed.
  for (const Case& c : cases) EXPECT_EQ(store::DosErrorCode(c.err, 100), c.code) << c.err;
  EXPECT_EQ(store::DosErrorCode(EIO, 101), 101);
}

TEST(StoreErrorText, NumbersAndCodes) {
  EXPECT_STREQ(store::StoreErrorText(1004), "Index File created with different key or page size");
  EXPECT_STREQ(store::StoreErrorText(1006), "File is damaged");
  EXPECT_STREQ(store::StoreErrorText(101), "Disk write error");
  // A number without a text gives an empty string, not a null pointer, so callers can append it as
  // ExpectStop does.
  EXPECT_STREQ(store::StoreErrorText(7), "");
  EXPECT_STREQ(store::IOErrorText(1000), "");
}

}  // namespace
