// The record store's fatal stop as the operator sees it: the error window
// drawn through the console, a key, the stop hook, exit code 0.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/console.h"
#include "console/headless.h"
#include "test_files.h"
#include "shell/store_stop_display_internal.h"
#include "store/store.h"

namespace {

using console::HeadlessBackend;

// Runs of the stop hook. OpenForeignDataSet zeroes it before setting the hook, so each test counts
// only its own stop.
int hookCalls = 0;

// ESTIMATE.DAT made with 100-byte records, long enough for a 4092-byte header read.
void WriteForeignDataFile(const testsupport::TempDir& dir) {
  std::string bytes(4092, '\0');
  // Bytes 12 and 13 hold the record size, low byte first: 100, where TAOpen below is asked for
  // 4092. That mismatch is what raises error 1003.
  const unsigned char head[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0};
  bytes.replace(0, 14, reinterpret_cast<const char*>(head), 14);
  dir.Write("ESTIMATE.DAT", bytes);
}

// Expects the open to stop the program: the stop arrives as a ProgramEnd exception, whose exit
// code is returned. If TAOpen returns instead, the test fails and gets -1, which cannot pass for
// exit code 0.
int OpenForeignDataSet(HeadlessBackend& keys) {
  console::StartConsole(keys);
  shell::InstallStoreStopDisplay();
  store::InitStore();
  hookCalls = 0;
  store::SetStopHook([] { ++hookCalls; });
  static store::DataSet set;
  try {
    store::TAOpen(set, "ESTIMATE.DAT", 4092, "ESTIMATE.IDX", 80);
  } catch (const console::ProgramEnd& end) {
    return end.exitCode;
  }
  ADD_FAILURE() << "TAOpen returned";
  return -1;
}

TEST(StoreStop, TheErrorWindowNamesTheErrorAndTheReport) {
  testsupport::TempDir dir;
  WriteForeignDataFile(dir);
  HeadlessBackend keys;
  // Queued ahead of the key, so it sees the window while the stop still waits; the hook must not
  // have run by then.
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.CharAt(5, 18), 201);
    EXPECT_EQ(s.CharAt(6, 18), 205);
    EXPECT_EQ(s.Text(29, 18, 20), " Record Store Error ");
    EXPECT_EQ(s.CharAt(74, 18), 205);
    EXPECT_EQ(s.CharAt(75, 18), 187);
    for (int y = 19; y <= 22; ++y) {
      EXPECT_EQ(s.CharAt(5, y), 186);
      EXPECT_EQ(s.CharAt(75, y), 186);
    }
    EXPECT_EQ(s.CharAt(5, 23), 200);
    EXPECT_EQ(s.CharAt(75, 23), 188);
    // Columns count from 1: the border is at 5, the two blanks and the 50-character message fill 6
    // to 57, and 17 blanks (58 to 74) lead to the border at 75.
    EXPECT_EQ(s.TrimmedRow(20), std::string(5 - 1, ' ') + "\xBA  1003: Data File created with different record size" +
                                    std::string(75 - 58, ' ') + "\xBA");
    EXPECT_EQ(s.Text(21, 22, 36), "See CQSTORE.ERR for more information");
    EXPECT_EQ(s.AttrAt(21, 22), 0x0F);
    EXPECT_EQ(hookCalls, 0);
  });
  keys.Type("q");
  EXPECT_EQ(OpenForeignDataSet(keys), 0);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(keys.Tones().size(), 1u);
  EXPECT_EQ(keys.Tones()[0].hz, 220);
  EXPECT_EQ(keys.Bells(), 1);
  EXPECT_EQ(keys.TrimmedRow(24), "");  // row 24 cleared after the key; the window stays
  EXPECT_EQ(keys.CharAt(5, 23), 200);
  // The mask keeps the foreground colour and ignores the background.
  EXPECT_EQ(console::CurrentAttribute() & 0x0F, 0x07);
  EXPECT_TRUE(dir.Exists("CQSTORE.ERR"));
  EXPECT_NE(console::ExitMessage().find("1003: Data File created with different record size"), std::string::npos);
}

TEST(StoreStop, AReportThatCannotBeWrittenIsSaidInTheWindow) {
  testsupport::TempDir dir;
  WriteForeignDataFile(dir);
  // A directory already holding the report's name makes creating the file fail, while the stop
  // must still run the hook and exit with 0.
  std::filesystem::create_directory(dir.File("CQSTORE.ERR"));
  HeadlessBackend keys;
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Text(20, 22, 39), "Could not create error file CQSTORE.ERR");
  });
  keys.Type("\r");
  EXPECT_EQ(OpenForeignDataSet(keys), 0);
  EXPECT_EQ(hookCalls, 1);
}

}  // namespace
