// The built program in hostile surroundings, in a real terminal: a disk that
// fills up during a save, a folder and files it may not write (the program
// run as the unprivileged user nobody, since permission bits do not bind
// root) and symbolic links planted where it writes. Where it can work it
// does, and what was filed stays filed; where it cannot, it says why in
// words and changes nothing, and it never writes through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "estimate/record.h"
#include "estimate_fixture.h"
#include "book/estimate_set.h"
#include "store/store.h"
#include "terminal_steps.h"
#include "test_files.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using termtest::kMainMenu;
using termtest::TmuxSession;
using termtest::TypeAt;
using testsupport::TempDir;
using testsupport::SmallDisk;

constexpr const char* kData = "ESTIMATE.DAT";
constexpr const char* kIndex = "ESTIMATE.IDX";
constexpr const char* kReport = "CQSTORE.ERR";
constexpr const char* kCard = "CQ-RATES.DAT";
const std::string kPrecious = "bytes elsewhere that no run may change\n";

const std::vector<std::string> kAsNobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};

// The program as nobody runs it: a copy of the build in a folder of its own
// that anyone may enter, since the build may lie where nobody cannot reach
// it (a clone in a folder made by mktemp -d is its owner's alone).
const std::string& NobodysProgram() {
  static const struct Copy {
    std::string folder, program;
    Copy() {
      std::string pattern = (fs::temp_directory_path() / "cinquote-program-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) return;
      folder = pattern;
      program = folder + "/cinquote";
      std::error_code failed;
      fs::copy_file(CINQUOTE_BINARY, program, failed);
      if (failed || chmod(folder.c_str(), 0755) != 0 || chmod(program.c_str(), 0755) != 0) program.clear();
    }
    ~Copy() {
      std::error_code ignored;
      if (!folder.empty()) fs::remove_all(folder, ignored);
    }
  } copy;
  return copy.program;
}

// The program started in `folder` (below the pane's directory) through the
// launcher's words, if any; how it ended is still recorded in the pane's
// directory (exit.txt, stty.txt, stderr.txt).
std::string RunIn(const std::string& folder, const std::vector<std::string>& launcher = {}) {
  std::vector<std::string> words{"-c", "cd \"$0\" && exec \"$@\"", folder};
  words.insert(words.end(), launcher.begin(), launcher.end());
  words.push_back(launcher == kAsNobody ? NobodysProgram() : std::string(CINQUOTE_BINARY));
  return termtest::RecordedRun("/bin/sh", words);
}

// Makes `folder` reachable for nobody and tells why the program cannot be
// run as nobody there, or "" when it can.
std::string PrepareForNobody(const std::string& folder) {
  if (geteuid() != 0) return "needs root to run the program as the unprivileged user nobody";
  chmod(folder.c_str(), 0755);
  std::string command;
  for (const std::string& word : kAsNobody) command += termtest::ShellQuote(word) + " ";
  if (NobodysProgram().empty()) return "cannot copy the program where nobody can run it";
  command += "/bin/sh -c " + termtest::ShellQuote("test -x " + termtest::ShellQuote(NobodysProgram()) + " && cd " +
                                                  termtest::ShellQuote(folder));
  if (std::system((command + " 2>/dev/null").c_str()) != 0)
    return "cannot run the program as nobody (setpriv missing, or " + folder + " out of its reach)";
  return "";
}

// The current folder for a scope.
class InFolder {
 public:
  explicit InFolder(const std::string& path) : previous_(fs::current_path()) { fs::current_path(path); }
  ~InFolder() { fs::current_path(previous_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path previous_;
};

// Files the estimates in a new data set in the current folder, as earlier
// runs of the program would have.
void Seed(const std::vector<std::string>& names) {
  store::InitStore();
  store::DataSet set;
  store::TACreate(set, kData, estimate::kRecordSize, kIndex, 80);
  for (const std::string& name : names) {
    estimate::EstimateRecord e = fixture::NamedEstimate(name);
    store::Key key = store::MakeKey(name);
    store::TAInsert(set, &e, key);
  }
  store::TAClose(set);
}

// The names filed in the current folder, in name order; the data set must
// pass the checker first.
std::vector<std::string> CheckedNames() {
  store::InitStore();
  store::CheckResult check = store::CheckDataSet(kData, estimate::kRecordSize, kIndex, 80, &book::EstimateKey);
  EXPECT_TRUE(check.Consistent()) << check.reason;
  std::vector<std::string> names;
  store::DataSet set;
  store::TAOpen(set, kData, estimate::kRecordSize, kIndex, 80);
  if (store::StoreOK() != 1) {
    ADD_FAILURE() << "the data set does not open";
    return names;
  }
  for (;;) {
    estimate::EstimateRecord e{};
    store::Key key;
    store::TANext(set, &e, key);
    if (store::StoreOK() != 1) break;
    names.push_back(e.ProjectName.str());
  }
  store::TAClose(set);
  return names;
}

bool IsLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

// A file's bytes; "" for anything but a file (a link is not followed).
std::string Bytes(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return "";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Put(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every entry of a folder: a link as its target, a file as its mode and
// bytes. The printer file is left out: the program opens it at start-up.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "LPT1.PRN") continue;
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    entries[name] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                                       : std::to_string(st.st_mode & 07777) + " " + Bytes(entry.path().string());
  }
  return entries;
}

// The text of rows from..to of a banner screen (the blocks of the bars
// removed), the rows joined by one space.
std::string BannerText(const TmuxSession& tmux, int from, int to) {
  std::string text;
  for (int y = from; y <= to; ++y) {
    std::string row = tmux.Row(y);
    const std::string block = "█";
    for (size_t at; (at = row.find(block)) != std::string::npos;) row.replace(at, block.size(), " ");
    size_t start = row.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    row = row.substr(start, row.find_last_not_of(' ') - start + 1);
    text += (text.empty() ? "" : " ") + row;
  }
  return text;
}

// The end of a run that a refusal or the fatal stop ended: exit code 0, the
// terminal cooked again and the one line on standard error.
void ExpectEnd(TmuxSession& tmux, const std::string& directory, const std::string& stderrLine) {
  termtest::RunResult end = termtest::WaitForEnd(directory);
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.CookedMode()) << end.stty;
  EXPECT_EQ(end.stderrText, stderrLine + "\n");
}

// X at the main menu; once the closing screen shows, the data set has been
// closed, and SIGTERM spares the test the rest of it.
void ExitAndEnd(TmuxSession& tmux, const std::string& directory) {
  ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, kMainMenu, "x"));
  ASSERT_TRUE(tmux.WaitForRow(2, "Thanks for choosing CINQUOTE!")) << tmux.Screen();
  ASSERT_TRUE(tmux.Signal("cinquote", SIGTERM));
  termtest::RunResult end = termtest::WaitForEnd(directory);
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.stderrText, "");
}

// From the main menu: Utilities, Modify the Ratecard, yes, Rates, and X at
// once, which files the card again as it is.
void RefileRateCard(TmuxSession& tmux) {
  ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, kMainMenu, "u"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, "Utilities Menu", "m"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, "Is this what you want to do?", "y"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, "[I]tems or [R]ates?", "r"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, "Modify Existing Rate Card", "x"));
}

// The store's error window, while it waits for a key.
void ExpectStopWindow(const TmuxSession& tmux, const std::string& errorLine, const std::string& closingLine) {
  ASSERT_TRUE(tmux.WaitFor(" Record Store Error ")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor(errorLine, 0ms)) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor(closingLine, 0ms)) << tmux.Screen();
}

// A full disk during a save ends in the store's fatal stop, and every
// estimate filed before it is there at the next start. When the failed
// write has taken the last page there is no room for the report either:
// the window says so and no empty CQSTORE.ERR is left behind. When there
// is room (here the page of an old report, which the new one replaces) the
// report is written whole.
TEST(EnvironmentTerminal, AFullDiskStopsTheSaveAndKeepsWhatWasFiled) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs as the full disk";
  TempDir dir;
  SmallDisk disk(dir.File("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  InFolder onDisk(dir.File("disk"));
  fixture::WriteRateCard();
  Seed({"FIRST JOB", "SECOND JOB"});
  {
    TmuxSession tmux(dir.path(), RunIn("disk"));
    ASSERT_TRUE(tmux.started()) << tmux.error();
    // No room for a log: said once, at the start.
    ASSERT_TRUE(tmux.WaitFor("ESTIMATE.WAL cannot be made here (No space left on device): each change")) << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_NO_FATAL_FAILURE(termtest::EnterEstimate(tmux, "third job", "third client"));
    tmux.Type("y");
    ASSERT_TRUE(tmux.WaitFor("Estimate saved.")) << tmux.Screen();
    ASSERT_NO_FATAL_FAILURE(termtest::EnterEstimate(tmux, "fourth job", "fourth client"));
    ASSERT_EQ(testsupport::FillDisk("FILLER"), "");
    tmux.Type("y");
    ASSERT_NO_FATAL_FAILURE(ExpectStopWindow(tmux, "101: Disk write error", "Could not create error file CQSTORE.ERR"));
    EXPECT_FALSE(fs::exists(kReport));
    tmux.Type("k");
    ASSERT_NO_FATAL_FAILURE(ExpectEnd(tmux, dir.path(), "Record Store Error 101: Disk write error"));
    EXPECT_FALSE(fs::exists(kReport));
  }
  EXPECT_EQ(CheckedNames(), (std::vector<std::string>{"FIRST JOB", "SECOND JOB", "THIRD JOB"}));

  fs::remove("FILLER");
  Put(kReport, "an old report\r\n");
  ASSERT_EQ(testsupport::FillDisk("FILLER"), "");
  fs::remove(dir.File("exit.txt"));
  {
    TmuxSession tmux(dir.path(), RunIn("disk"));
    ASSERT_TRUE(tmux.started()) << tmux.error();
    ASSERT_TRUE(tmux.WaitFor("ESTIMATE.WAL cannot be made here (No space left on device): each change")) << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, kMainMenu, "u"));
    ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, "Utilities Menu", "n"));
    ASSERT_TRUE(tmux.WaitForRow(1, "View Project Estimate Names")) << tmux.Screen();
    EXPECT_EQ(tmux.Row(2), "FIRST JOB");
    EXPECT_EQ(tmux.Row(3), "SECOND JOB");
    EXPECT_EQ(tmux.Row(4), "THIRD JOB");
    tmux.Press("Enter");
    ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, kMainMenu, "v"));
    ASSERT_NO_FATAL_FAILURE(termtest::AtField(tmux, "Find A Filed Estimate", 1, 12));
    tmux.Type("third job");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitForRow(1, "View Estimate")) << tmux.Screen();
    EXPECT_EQ(tmux.Row(6), "        Client Name:  Third Client");
    for (int screen = 0; screen < 9; ++screen) tmux.Press("Enter");
    ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, "View Estimates Menu", "x"));
    ASSERT_NO_FATAL_FAILURE(termtest::EnterEstimate(tmux, "fifth job", "fifth client"));
    tmux.Type("y");
    ASSERT_NO_FATAL_FAILURE(ExpectStopWindow(tmux, "101: Disk write error", "See CQSTORE.ERR for more information"));
    tmux.Type("k");
    ASSERT_NO_FATAL_FAILURE(ExpectEnd(tmux, dir.path(), "Record Store Error 101: Disk write error"));
  }
  const std::string report = Bytes(kReport);
  const size_t firstLineEnd = report.find("\r\n");
  ASSERT_NE(firstLineEnd, std::string::npos) << "no report";
  EXPECT_EQ(report.rfind("Record Store Fatal Error generated at  ", 0), 0u) << report;
  EXPECT_EQ(report.substr(firstLineEnd),
            "\r\n\r\nError 101: Disk write error\r\n\r\nFile: ESTIMATE.DAT\r\nRecord: 4\r\n\r\n"
            "Error occured in procedure/function PutRec\r\nAs a result from a call to TAInsert\r\n");
  EXPECT_EQ(CheckedNames(), (std::vector<std::string>{"FIRST JOB", "SECOND JOB", "THIRD JOB"}));
}

// In a folder the program may not write, with files it may, it works as
// today: an estimate is filed and the rate card printed. A rate card save,
// which needs a new file beside the card, is refused in words and changes
// nothing; a card it may not read is said to be unreadable.
TEST(EnvironmentTerminal, InAFolderItMayNotWriteItFilesAsTodayAndSaysWhatItCannotDo) {
  TempDir dir;
  if (std::string why = PrepareForNobody(dir.path()); !why.empty()) GTEST_SKIP() << why;
  const std::string work = dir.File("work");
  fs::create_directory(work);
  {
    InFolder in(work);
    fixture::WriteRateCard();
    Seed({"FIRST JOB"});
    Put("LPT1.PRN", "");
    for (const char* name : {kCard, kData, kIndex, "LPT1.PRN"}) ASSERT_EQ(chmod(name, 0666), 0);
  }
  const std::string card = Bytes(work + "/" + kCard);
  ASSERT_EQ(chmod(work.c_str(), 0555), 0);
  {
    TmuxSession tmux(dir.path(), RunIn("work", kAsNobody));
    ASSERT_TRUE(tmux.started()) << tmux.error();
    ASSERT_TRUE(tmux.WaitFor("ESTIMATE.WAL may not be written by this run: each change costs three")) << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_NO_FATAL_FAILURE(termtest::EnterEstimate(tmux, "second job", "second client"));
    tmux.Type("y");
    ASSERT_TRUE(tmux.WaitFor("Estimate saved.")) << tmux.Screen();
    ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, kMainMenu, "u"));
    ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, "Utilities Menu", "p"));
    ASSERT_TRUE(tmux.WaitForRow(13, "Rate Card Printed.")) << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_NO_FATAL_FAILURE(RefileRateCard(tmux));
    ASSERT_TRUE(tmux.WaitForRow(1, "Warning!")) << tmux.Screen();
    EXPECT_EQ(BannerText(tmux, 10, 14),
              "The rate card file CQ-RATES.DAT cannot be written: "
              "no new file can be made in this folder (Permission denied). "
              "The rate card file is left as it was.")
        << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_EQ(chmod((work + "/" + kCard).c_str(), 0), 0);
    ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, kMainMenu, "u"));
    ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, "Utilities Menu", "v"));
    ASSERT_TRUE(tmux.WaitForRow(1, "Warning!")) << tmux.Screen();
    EXPECT_EQ(BannerText(tmux, 10, 12),
              "The rate card file CQ-RATES.DAT cannot be used: the file cannot be read (Permission denied).")
        << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_NO_FATAL_FAILURE(ExitAndEnd(tmux, dir.path()));
  }
  ASSERT_EQ(chmod(work.c_str(), 0755), 0);
  InFolder in(work);
  EXPECT_EQ(Bytes(kCard), card);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kCard, kData, kIndex, "ESTIMATE.WAL", "LPT1.PRN"}));
  EXPECT_NE(Bytes("LPT1.PRN").find("Production Rate Card"), std::string::npos);
  EXPECT_EQ(CheckedNames(), (std::vector<std::string>{"FIRST JOB", "SECOND JOB"}));
}

// Links planted where the program writes while it works: the temporary
// index of a rebuild, the data set's log, the printer file and the rate
// card's temporary file. None is written through; a temporary file is made
// new in place of its link, so no link ever replaces a real file; the
// printer file, which is only ever appended to, is refused in words.
TEST(EnvironmentTerminal, LinksWhereItWritesAreNeverWrittenThrough) {
  TempDir dir;
  fs::create_directory("elsewhere");
  fs::create_directory("work");
  const char* planted[] = {"ESTIMATE.ID$", "ESTIMATE.WAL", "LPT1.PRN", "CQ-RATES.TMP"};
  {
    InFolder in("work");
    fixture::WriteRateCard();
    Seed({"FIRST JOB", "SECOND JOB"});
    fs::remove(kIndex);
    fs::remove("ESTIMATE.WAL");
    for (const char* name : planted) {
      Put(dir.File("elsewhere/") + name, kPrecious);
      fs::create_symlink(dir.File("elsewhere/") + name, name);
    }
  }
  const std::string card = Bytes("work/CQ-RATES.DAT");
  {
    TmuxSession tmux(dir.path(), RunIn("work"));
    ASSERT_TRUE(tmux.started()) << tmux.error();
    ASSERT_TRUE(tmux.WaitFor("Index rebuilt: 2 estimates.")) << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, kMainMenu, "u"));
    ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, "Utilities Menu", "p"));
    ASSERT_TRUE(tmux.WaitForRow(1, "Warning!")) << tmux.Screen();
    EXPECT_EQ(BannerText(tmux, 12, 13),
              "The printer file LPT1.PRN cannot be written: "
              "it is a symbolic link, and printouts are never written through one.")
        << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_NO_FATAL_FAILURE(RefileRateCard(tmux));
    ASSERT_TRUE(tmux.WaitFor("Rate card has been refiled.")) << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, "Utilities Menu", "x"));
    ASSERT_NO_FATAL_FAILURE(ExitAndEnd(tmux, dir.path()));
  }
  for (const char* name : planted) EXPECT_EQ(Bytes(dir.File("elsewhere/") + name), kPrecious) << name;
  InFolder in("work");
  EXPECT_TRUE(IsLink("LPT1.PRN"));
  for (const char* name : {"ESTIMATE.ID$", "CQ-RATES.TMP"}) EXPECT_FALSE(fs::exists(name)) << name;
  for (const char* name : {kIndex, kCard, "ESTIMATE.WAL"})
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << name;
  // Refiled as it was, under today's date (its last line).
  auto withoutDate = [](const std::string& bytes) { return bytes.substr(0, bytes.rfind("\r\n", bytes.size() - 3)); };
  const std::string refiled = Bytes(kCard);
  EXPECT_NE(refiled, card);
  EXPECT_EQ(withoutDate(refiled), withoutDate(card));
  EXPECT_EQ(CheckedNames(), (std::vector<std::string>{"FIRST JOB", "SECOND JOB"}));
}

// At start-up, what the program may not use is refused before anything is
// changed, in one sentence: files it may not read or write and a rebuild in
// a folder it may not write (run as nobody), links in place of the data
// set's files or its report. Every case runs in a session of its own, all
// at once.
TEST(EnvironmentTerminal, WhatItMayNotUseAtStartUpIsRefusedInWordsAndNothingChanges) {
  TempDir dir;
  const bool asNobody = PrepareForNobody(dir.path()).empty();
  struct Case {
    const char* what;
    bool nobody;                    // run as nobody
    int folderMode;                 // of the program's folder
    std::function<void()> prepare;  // in that folder, with FIRST JOB and SECOND JOB filed
    std::string shown;              // the refusal; with a fatal stop, the window's closing line
    std::string stopError = "";     // the fatal stop's error line; "" for the abort screen
  };
  auto plant = [](const char* name) {
    fs::rename(name, std::string("../elsewhere/") + name);
    fs::create_symlink(std::string("../elsewhere/") + name, name);
  };
  std::vector<Case> cases = {
      {"an index it may not write, in a folder where it could make a new one", true, 0777,
       [] { ASSERT_EQ(chmod(kIndex, 0444), 0); },
       "ESTIMATE.IDX: cannot be opened (5 File access denied); nothing was changed."},
      {"a rebuild in a folder it may not write", true, 0555, [] { fs::remove(kIndex); },
       "ESTIMATE.IDX cannot be rebuilt: no new file can be made in this folder (File access denied)."},
      {"a data file it may not read", true, 0777, [] { ASSERT_EQ(chmod(kData, 0), 0); },
       "Cannot open ESTIMATE.DAT: File access denied."},
      {"a data file it may read but not write", true, 0777, [] { ASSERT_EQ(chmod(kData, 0444), 0); },
       "Cannot open ESTIMATE.DAT: File access denied."},
      {"a link in place of the data file", false, 0755, [plant] { plant(kData); },
       "ESTIMATE.DAT is a symbolic link; it is not followed."},
      {"a link in place of the index", false, 0755, [plant] { plant(kIndex); },
       "ESTIMATE.IDX is a symbolic link; it is not followed."},
      {"a link in place of the report of a fatal stop (a data file of another record size)", false, 0755,
       [] {
         std::string data = Bytes(kData);
         data[12] = static_cast<char>(4084 & 0xFF);
         data[13] = static_cast<char>(4084 >> 8);
         Put(kData, data);
         Put(std::string("../elsewhere/") + kReport, kPrecious);
         fs::create_symlink(std::string("../elsewhere/") + kReport, kReport);
       },
       "Could not create error file CQSTORE.ERR", "1003: Data File created with different record size"},
      {"a link in place of the set-aside records of a rebuild", false, 0755,
       [] {
         std::string data = Bytes(kData);
         Put(kData, data + data.substr(4092, 4092));  // FIRST JOB twice
         fs::remove(kIndex);
         Put("../elsewhere/ESTIMATE.LOST", kPrecious);
         fs::create_symlink("../elsewhere/ESTIMATE.LOST", "ESTIMATE.LOST");
       },
       "ESTIMATE.IDX cannot be rebuilt: ESTIMATE.LOST is a symbolic link, which is not followed."},
  };
  struct Run {
    const Case* c;
    std::string home;
    std::map<std::string, std::string> before, elsewhere;
    std::unique_ptr<TmuxSession> tmux;
  };
  std::vector<Run> runs;
  for (const Case& c : cases) {
    if (c.nobody && !asNobody) continue;
    Run run{&c, dir.File("case" + std::to_string(runs.size())), {}, {}, nullptr};
    fs::create_directories(run.home + "/work");
    fs::create_directory(run.home + "/elsewhere");
    chmod(run.home.c_str(), 0755);
    {
      InFolder in(run.home + "/work");
      fixture::WriteRateCard();
      Seed({"FIRST JOB", "SECOND JOB"});
      for (const char* name : {kCard, kData, kIndex}) chmod(name, 0666);
      c.prepare();
    }
    if (::testing::Test::HasFatalFailure()) return;
    chmod((run.home + "/work").c_str(), static_cast<mode_t>(c.folderMode));
    run.before = Contents(run.home + "/work");
    run.elsewhere = Contents(run.home + "/elsewhere");
    const std::vector<std::string> launcher = c.nobody ? kAsNobody : std::vector<std::string>{};
    run.tmux = std::make_unique<TmuxSession>(run.home, RunIn("work", launcher));
    runs.push_back(std::move(run));
  }
  if (!asNobody) std::printf("the cases as nobody are skipped: %s\n", PrepareForNobody(dir.path()).c_str());
  for (Run& run : runs) {
    SCOPED_TRACE(run.c->what);
    TmuxSession& tmux = *run.tmux;
    ASSERT_TRUE(tmux.started()) << tmux.error();
    const Case& c = *run.c;
    if (!c.stopError.empty()) {
      ASSERT_NO_FATAL_FAILURE(ExpectStopWindow(tmux, c.stopError, c.shown));
    } else {
      ASSERT_TRUE(tmux.WaitForRow(1, "Cinquote - Program Aborted")) << tmux.Screen();
      EXPECT_EQ(BannerText(tmux, 13, 14), c.shown) << tmux.Screen();
    }
    tmux.Type("k");
    const std::string stderrLine =
        c.stopError.empty() ? "Cinquote - Program Aborted: " + c.shown : "Record Store Error " + c.stopError;
    ASSERT_NO_FATAL_FAILURE(ExpectEnd(tmux, run.home, stderrLine));
    chmod((run.home + "/work").c_str(), 0755);
    EXPECT_EQ(Contents(run.home + "/work"), run.before);
    EXPECT_EQ(Contents(run.home + "/elsewhere"), run.elsewhere);
  }
}

}  // namespace
