// The commands of the built program against SQLite's own on the same rows:
// full estimates filed through the store, then `cinquote check`, `cinquote
// export` of the estimates and of their lines, and `cinquote backup` run as
// processes, each beside its yardstick in the same run with the file
// system's cache warm on both sides: SQLite's `PRAGMA integrity_check` and
// the CSV its command-line shell writes from a database holding the rows of
// the two exports, and a plain flushed copy of the three files. Then each
// command's own memory at two sizes. See README.md.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "estimate/record.h"
#include "filing/filing.h"
#include "store/store_hooks.h"
#include "os/files.h"
#include "process_runs.h"
#include "program_memory.h"
#include "real6/real6.h"
#include "report.h"
#include "run_folder.h"
#include "store/store.h"

namespace {

constexpr int kRounds = 3;
constexpr int kTimed = 100000;                // estimates of the timed lines
constexpr int kSizes[] = {10000, kTimed};  // the memory lines' two sizes
constexpr int kStartSize = 300000;         // the start after a kill
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

real6::Real6 Value(int64_t v) { return real6::Real6FromInt(v); }

// A full estimate: client texts, twelve priced lines over all six
// categories, three misc items, the totals. Estimate n of `count` is filed
// n-th; the names are a permutation of 0..count-1, so the filing order is
// not the name order.
estimate::EstimateRecord Estimate(int n, int count) {
  estimate::EstimateRecord e{};
  char name[40];
  std::snprintf(name, sizeof name, "JOB %06d SPRING CAMPAIGN", static_cast<int>((int64_t{n} * 7919) % count));
  e.ProjectName.set(name);
  e.ClientName.set("Acme Productions");
  e.ClientAddress[0].set("12 Main Street");
  e.ClientAddress[2].set("Springfield");
  e.ContactName.set("John Smith");
  e.ContactPhone.set("(555) 123-4567");
  e.Remark[0].set("Two day shoot, client supplies props");
  e.EstimateDate.set("Tue., Dec. 22, 2026");
  e.StartDate.set("Mon., Jan.  4, 2027");
  e.CompletionDate.set("Fri., Jan. 15, 2027");
  e.EstimateBy.set("Mary Jones");
  for (int line : {1, 2, 5, 21, 22, 41, 45, 61, 81, 101, 102, 120}) {
    e.LineRate[line - 1] = Value(100 + line);
    e.LineUnits[line - 1] = real6::NumberText("2.5");
    e.LineNumber[line - 1] = Value(line % 3 + 1);
    e.LineAmount[line - 1] = real6::Multiply(real6::Multiply(e.LineRate[line - 1], e.LineUnits[line - 1]),
                                             e.LineNumber[line - 1]);
    real6::Real6& total = e.CategoryTotal[(line - 1) / 20];
    total = real6::Add(total, e.LineAmount[line - 1]);
    e.EstimateTotal = real6::Add(e.EstimateTotal, e.LineAmount[line - 1]);
  }
  for (int k = 0; k < 3; ++k) {
    e.MiscText[k].set("Catering, day " + std::to_string(k + 1));
    e.MiscAmount[k] = Value(350);
    e.MiscTotal = real6::Add(e.MiscTotal, e.MiscAmount[k]);
  }
  e.EstimateTotal = real6::Add(e.EstimateTotal, e.MiscTotal);
  return e;
}

double Megabytes(const std::string& file) { return static_cast<double>(std::filesystem::file_size(file)) / 1e6; }

// `count` estimates filed in `folder` without flushes (the filing is not
// measured) and closed cleanly, with a rate card for the lines' item names
// and the backup.
void FileEstimates(const std::string& folder, int count) {
  Clock::time_point start = Clock::now();
  std::filesystem::create_directory(folder);
  const std::unique_ptr<store::FileLayer> noFlush = store::NewUnflushedLayer(store::SystemFileLayer());
  store::SetFileLayer(noFlush.get());
  store::InitStore();
  store::DataSet set;
  const std::string data = folder + "/ESTIMATE.DAT";
  store::TACreate(set, data.c_str(), estimate::kRecordSize, (folder + "/ESTIMATE.IDX").c_str(),
                  estimate::kProjectNameLength);
  for (int n = 0; n < count; ++n) {
    estimate::EstimateRecord e = Estimate(n, count);
    store::Key key = store::MakeKey(e.ProjectName.str());
    store::TAInsert(set, &e, key);
  }
  store::TAClose(set);
  store::SetFileLayer(nullptr);
  std::string card;
  for (int k = 1; k <= 120; ++k) card += "Item " + std::to_string(k) + "\r\n 10.00\r\n  9.00\r\n  8.00\r\n";
  card += " Tue., Dec. 22, 2026\r\n";
  if (os::ReplaceFile(folder + "/CQ-RATES.DAT", folder + "/CQ-RATES.TMP", card) != 0) {
    std::perror("rate card");
    std::exit(1);
  }
  std::printf("filed %d estimates in %.1f s (%.1f MB of ESTIMATE.DAT)\n", count, Seconds(start), Megabytes(data));
}

// A kill after a few changes: `count` more estimates filed into the closed
// set by a process that ends without closing it, so that the changes wait
// in the log and the next start checks the set and plays them.
void KillAfterChanges(const std::string& folder, int from, int count) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    store::InitStore();
    store::DataSet set;
    const std::string data = folder + "/ESTIMATE.DAT";
    store::TAOpen(set, data.c_str(), estimate::kRecordSize, (folder + "/ESTIMATE.IDX").c_str(),
                  estimate::kProjectNameLength);
    for (int n = from; n < from + count; ++n) {
      estimate::EstimateRecord e = Estimate(n, from + count);
      e.ProjectName.set("AFTER " + std::to_string(n));
      store::Key key = store::MakeKey(e.ProjectName.str());
      store::TAInsert(set, &e, key);
    }
    _exit(store::StoreOK() == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the changes before the kill failed\n");
    std::exit(1);
  }
}

// The commands of both sides on one data set.
struct Commands {
  ProcessRun check, estimates, lines;
};

Commands ProgramCommands(const std::string& folder) {
  const std::string program = CINQUOTE_PROGRAM;
  Commands c;
  c.check.argv = {program, "-C", folder, "check"};
  c.check.output = folder + ".check.txt";
  c.estimates.argv = {program, "-C", folder, "export"};
  c.estimates.output = folder + ".estimates.csv";
  c.lines.argv = {program, "-C", folder, "export", "--what=lines"};
  c.lines.output = folder + ".lines.csv";
  return c;
}

// SQLite's shell with no start-up file of the user's, reading only, its
// database file mapped whole (PRAGMA mmap_size, as the store maps its own),
// running `sql` with the output `options`.
ProcessRun SqliteRun(const std::string& database, const std::vector<std::string>& options, const std::string& sql,
                     const std::string& output) {
  ProcessRun run;
  run.argv = {CINQUOTE_SQLITE3, "-init", "/dev/null", "-batch", "-bail", "-readonly", "-mmap", "2147418112"};
  run.argv.insert(run.argv.end(), options.begin(), options.end());
  run.argv.push_back(database);
  run.argv.push_back(sql);
  run.output = output;
  return run;
}

// The same rows in SQLite, read from the program's own exports of `folder`
// by the shell's CSV import, every field as the CSV has it (amounts as the
// program formats them), each table in its order of output: the estimates
// by their primary key, the lines by an integer key given in the export's
// order. Of the layouts tried this one checks fastest (a table WITHOUT
// ROWID takes longer) and writes as fast as any.
Commands SqliteCommands(const std::string& folder) {
  const Commands program = ProgramCommands(folder);
  const std::string database = folder + ".sqlite";
  std::filesystem::remove(database);
  const std::string script = folder + ".sql";
  {
    std::ofstream sql(script);
    sql << "CREATE TABLE estimates(project TEXT PRIMARY KEY, client TEXT, address_1 TEXT, address_2 TEXT,"
           " address_3 TEXT, contact TEXT, phone TEXT, remark_1 TEXT, remark_2 TEXT, remark_3 TEXT,"
           " estimate_date TEXT, estimate_date_iso TEXT, start_date TEXT, start_date_iso TEXT,"
           " completion_date TEXT, completion_date_iso TEXT, estimated_by TEXT, personnel TEXT,"
           " tape TEXT, production TEXT, duplication TEXT, remote TEXT, post_production TEXT, misc TEXT,"
           " total TEXT);\n"
           "CREATE TEMP TABLE read_lines(project TEXT, category TEXT, slot INTEGER, item TEXT, rate TEXT,"
           " units TEXT, number TEXT, amount TEXT);\n"
        << ".import --csv --skip 1 " << program.estimates.output << " estimates\n"
        << ".import --csv --skip 1 " << program.lines.output << " read_lines\n"
        << "CREATE TABLE lines(id INTEGER PRIMARY KEY, project TEXT, category TEXT, slot INTEGER, item TEXT,"
           " rate TEXT, units TEXT, number TEXT, amount TEXT);\n"
           "INSERT INTO lines(project, category, slot, item, rate, units, number, amount)"
           " SELECT project, category, slot, item, rate, units, number, amount FROM read_lines ORDER BY rowid;\n"
           "DROP TABLE read_lines;\n"
           "VACUUM;\n";
  }
  ProcessRun make;
  make.argv = {CINQUOTE_SQLITE3, "-init", "/dev/null", "-batch", "-bail", database};
  make.input = script;
  TimeRun(make);
  // ".mode csv" ends each row with CR LF as the program does (-csv alone
  // would end them with LF).
  const std::vector<std::string> csv = {"-header", "-cmd", ".mode csv"};
  Commands c;
  c.check = SqliteRun(database, {}, "PRAGMA integrity_check;", folder + ".sqlite-check.txt");
  c.estimates = SqliteRun(database, csv, "SELECT * FROM estimates ORDER BY project;", folder + ".sqlite-estimates.csv");
  c.lines = SqliteRun(database, csv,
                      "SELECT project, category, slot, item, rate, units, number, amount FROM lines ORDER BY id;",
                      folder + ".sqlite-lines.csv");
  return c;
}

// Reads CSV (RFC 4180) one field at a time.
class CsvFields {
 public:
  explicit CsvFields(const std::string& text) : text_(text) {}
  // The next field and whether it ends its record; false at the end.
  bool Next(std::string& field, bool& endsRecord) {
    if (at_ >= text_.size()) return false;
    field.clear();
    if (text_[at_] == '"') {
      for (++at_; at_ < text_.size(); ++at_) {
        if (text_[at_] != '"') {
          field += text_[at_];
        } else if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
          field += '"';
          ++at_;
        } else {
          ++at_;
          break;
        }
      }
    } else {
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n') field += text_[at_++];
    }
    endsRecord = at_ >= text_.size() || text_[at_] != ',';
    if (!endsRecord) {
      ++at_;
    } else {
      if (at_ < text_.size() && text_[at_] == '\r') ++at_;
      if (at_ < text_.size() && text_[at_] == '\n') ++at_;
    }
    return true;
  }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

// The same records of the same fields, whatever each side quotes.
bool SameRows(const std::string& a, const std::string& b) {
  std::string x, y;
  if (os::ReadWholeFile(a, x) != 0 || os::ReadWholeFile(b, y) != 0) return false;
  CsvFields one(x), other(y);
  std::string f, g;
  bool endF = false, endG = false;
  for (;;) {
    const bool more = one.Next(f, endF);
    if (more != other.Next(g, endG)) return false;
    if (!more) return true;
    if (f != g || endF != endG) return false;
  }
}

std::string FirstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The backup against copying the three files with a flush each and the
// folder's flush, and nothing else: seconds of each.
double FlushedCopySeconds(const std::string& folder) {
  const std::string copy = folder + ".copy";
  std::filesystem::remove_all(copy);
  Clock::time_point start = Clock::now();
  std::filesystem::create_directory(copy);
  for (const char* file : {"ESTIMATE.DAT", "ESTIMATE.IDX", "CQ-RATES.DAT"})
    if (os::CopyFileFlushed(folder + "/" + file, copy + "/" + file) != 0) {
      std::perror("flushed copy");
      std::exit(1);
    }
  os::FlushFolder(copy);
  double seconds = Seconds(start);
  std::filesystem::remove_all(copy);
  return seconds;
}

const char kUsage[] =
    "Usage: commands_bench [--dir=DIR] [--keep]\n"
    "Runs the program's commands against SQLite's in a new folder inside DIR (the\n"
    "temporary folder without it), which must be on a disk: not a tmpfs or ramfs.\n"
    "With --keep the folder and its files stay.\n";

}  // namespace

int main(int argc, char* argv[]) {
  const RunFolder run = EnterRunFolder(argc, argv, kUsage);
  for (int count : kSizes) FileEstimates("set" + std::to_string(count), count);

  // The timed lines, on the larger set. The program's exports made first
  // (also warming the cache) are what SQLite imports.
  const std::string timed = "set" + std::to_string(kTimed);
  const Commands mine = ProgramCommands(timed);
  for (const ProcessRun* command : {&mine.check, &mine.estimates, &mine.lines}) TimeRun(*command);
  Clock::time_point start = Clock::now();
  const Commands sqlite = SqliteCommands(timed);
  for (const ProcessRun* command : {&sqlite.check, &sqlite.estimates, &sqlite.lines}) TimeRun(*command);
  const bool same =
      SameRows(mine.estimates.output, sqlite.estimates.output) && SameRows(mine.lines.output, sqlite.lines.output);
  std::printf("SQLite's database of the same rows made in %.1f s (%.1f MB): estimates %.1f MB and lines %.1f MB of "
              "CSV, %s; integrity_check says \"%s\"\n",
              Seconds(start), Megabytes(timed + ".sqlite"), Megabytes(mine.estimates.output),
              Megabytes(mine.lines.output), same ? "the same rows from both" : "NOT the same rows from both",
              FirstLine(sqlite.check.output).c_str());

  struct Line {
    std::string measure;
    const ProcessRun *program, *yardstick;
    std::vector<double> mine, theirs;
  } lines[] = {{"check/" + std::to_string(kTimed), &mine.check, &sqlite.check, {}, {}},
               {"export/" + std::to_string(kTimed), &mine.estimates, &sqlite.estimates, {}, {}},
               {"export-lines/" + std::to_string(kTimed), &mine.lines, &sqlite.lines, {}, {}}};
  ProcessRun backup;
  backup.argv = {CINQUOTE_PROGRAM, "-C", timed, "backup", "backups"};
  // The backup's rates in MB of the three files per second.
  double megabytes = 0;
  for (const char* file : {"ESTIMATE.DAT", "ESTIMATE.IDX", "CQ-RATES.DAT"}) megabytes += Megabytes(timed + "/" + file);
  std::vector<double> backups, copies;
  for (int r = 0; r < kRounds; ++r) {
    for (Line& line : lines) {
      line.mine.push_back(kTimed / TimeRun(*line.program));
      line.theirs.push_back(kTimed / TimeRun(*line.yardstick));
    }
    backups.push_back(megabytes / TimeRun(backup));
    std::filesystem::remove_all(timed + "/backups");
    copies.push_back(megabytes / FlushedCopySeconds(timed));
  }
  for (const Line& line : lines) PrintRatio(line.measure, "sqlite", line.mine, line.theirs);
  PrintRatio("backup/" + std::to_string(kTimed), "copy", backups, copies);

  // Each command's own memory at both sizes.
  for (const char* command : {"check", "export", "export-lines"}) {
    long peak[2] = {};
    for (int i = 0; i < 2; ++i) {
      const Commands set = ProgramCommands("set" + std::to_string(kSizes[i]));
      const std::string which = command;
      peak[i] = AnonymousPeakKiB(which == "check" ? set.check : which == "export" ? set.estimates : set.lines);
    }
    std::printf("memory/%s anonymous peak: %d estimates=%ld KiB %d estimates=%ld KiB difference=%ld KiB\n", command,
                kSizes[0], peak[0], kSizes[1], peak[1], peak[1] - peak[0]);
  }

  // The start after a kill at the largest size: the program's own memory
  // and its time to the main menu, against a start after a clean close.
  const std::string crashed = "set" + std::to_string(kStartSize);
  FileEstimates(crashed, kStartSize);
  double cleanSeconds = 0, killedSeconds = 0;
  MenuAnonymousPeakKiB(CINQUOTE_PROGRAM, crashed, cleanSeconds);  // the cache warm for both
  const long clean = MenuAnonymousPeakKiB(CINQUOTE_PROGRAM, crashed, cleanSeconds);
  KillAfterChanges(crashed, kStartSize, 3);
  const long killed = MenuAnonymousPeakKiB(CINQUOTE_PROGRAM, crashed, killedSeconds);
  std::printf("start/%d after a kill: anonymous peak at the main menu clean=%ld KiB after-kill=%ld KiB "
              "difference=%ld KiB; to the menu clean=%.2f s after-kill=%.2f s difference=%.2f s\n",
              kStartSize, clean, killed, killed - clean, cleanSeconds, killedSeconds, killedSeconds - cleanSeconds);
  RemoveRunFolder(run);
  return 0;
}
