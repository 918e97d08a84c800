// The commands of the built program against SQLite's own on the same rows:
// full estimates filed through the store, then `cinquote check`, `cinquote
// export` of the estimates and of their lines, and `cinquote backup` run as
// processes, each beside its yardstick in the same run with the file
// system's cache warm on both sides: SQLite's `PRAGMA integrity_check` and
// the CSV its command-line shell writes from a database holding the rows of
// the two exports, and a plain flushed copy of the three files. Then each
// command's own memory at two sizes; the commands that read or file one
// estimate (quote, copy) on 300 000 estimates against SQLite's shell doing
// the same selects (and inserts) on a database of the same estimates and
// their lines, and their memory at 10 000 and 300 000; and the start after
// a kill at 300 000. See README.md.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "estimate/record.h"
#include "filed_estimate.h"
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
constexpr int kStartSize = 300000;         // the start after a kill, and the one-estimate commands
constexpr int kOneEstimateRuns = 20;       // runs of each one-estimate command a round
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A full estimate: client texts, twelve priced lines over all six
// categories, three misc items, the totals. Estimate n of `count` is filed
// n-th; the names are a permutation of 0..count-1, so the filing order is
// not the name order.
estimate::EstimateRecord Estimate(int n, int count) {
  estimate::EstimateRecord e = FiledEstimate({1, 2, 5, 21, 22, 41, 45, 61, 81, 101, 102, 120}, 3);
  char name[40];
  std::snprintf(name, sizeof name, "JOB %06d SPRING CAMPAIGN", static_cast<int>((int64_t{n} * 7919) % count));
  e.ProjectName.set(name);
  return e;
}

double Megabytes(const std::string& file) { return static_cast<double>(std::filesystem::file_size(file)) / 1e6; }

// A memory line of a command at two sizes: its anonymous peak, the mapped
// files' resident peak, and its peak resident size, each at both sizes.
void PrintMemory(const std::string& measure, int small, const MemoryPeaks& a, int large, const MemoryPeaks& b) {
  std::printf("%s at %d and %d estimates: anonymous peak=%ld,%ld KiB (difference %ld); mapped files resident "
              "peak=%ld,%ld KiB (difference %ld); peak resident=%ld,%ld KiB (difference %ld)\n",
              measure.c_str(), small, large, a.anonymous, b.anonymous, b.anonymous - a.anonymous, a.mapped, b.mapped,
              b.mapped - a.mapped, a.resident, b.resident, b.resident - a.resident);
}

// `count` estimates filed in `folder` without flushes (the filing is not
// measured) and closed cleanly, with a rate card for the lines' item names
// and the backup; then each file flushed once, so that the first durable
// change of a line does not flush the whole filing.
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
  for (const char* file : {"/ESTIMATE.DAT", "/ESTIMATE.IDX", "/ESTIMATE.WAL"}) {
    const int fd = open((folder + file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fdatasync(fd) != 0) {
      std::perror(file);
      std::exit(1);
    }
    close(fd);
  }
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

// ------------------------------------------- the commands that read one estimate

void Sql(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, error);
    std::exit(1);
  }
}

const char* const kCategoryNames[] = {"Personnel", "Tape", "Production", "Duplication", "Remote", "Post Production"};

// SQLite's database of the estimates FileEstimates files (`count` of them):
// a row of texts per estimate, as the export writes them, under its project
// name as the primary key, and a row per priced line and miscellaneous item,
// found by its project through an index. In WAL mode, as the yardstick of a
// change runs it (synchronous=FULL).
void MakeSqliteEstimates(const std::string& path, int count) {
  Clock::time_point start = Clock::now();
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: cannot make %s\n", path.c_str());
    std::exit(1);
  }
  Sql(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  Sql(db, "CREATE TABLE estimates(project TEXT PRIMARY KEY, client TEXT, address_1 TEXT, address_2 TEXT,"
          " address_3 TEXT, contact TEXT, phone TEXT, remark_1 TEXT, remark_2 TEXT, remark_3 TEXT, estimate_date TEXT,"
          " start_date TEXT, completion_date TEXT, estimated_by TEXT, personnel TEXT, tape TEXT, production TEXT,"
          " duplication TEXT, remote TEXT, post_production TEXT, misc TEXT, total TEXT);"
          "CREATE TABLE lines(id INTEGER PRIMARY KEY, project TEXT, category TEXT, slot INTEGER, item TEXT,"
          " rate TEXT, units TEXT, number TEXT, amount TEXT);");
  Sql(db, "BEGIN");
  sqlite3_stmt* estimate = nullptr;
  sqlite3_stmt* line = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO estimates VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &estimate, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO lines(project, category, slot, item, rate, units, number, amount)"
                         " VALUES(?,?,?,?,?,?,?,?)", -1, &line, nullptr);
  auto money = [](real6::Real6 v) { return real6::FormatReal6(v, 0, 2); };
  std::vector<std::string> fields;
  for (int n = 0; n < count; ++n) {
    const estimate::EstimateRecord e = Estimate(n, count);
    fields = {e.ProjectName.str(), e.ClientName.str(), e.ClientAddress[0].str(), e.ClientAddress[1].str(),
              e.ClientAddress[2].str(), e.ContactName.str(), e.ContactPhone.str(), e.Remark[0].str(), e.Remark[1].str(),
              e.Remark[2].str(), e.EstimateDate.str(), e.StartDate.str(), e.CompletionDate.str(), e.EstimateBy.str()};
    for (const real6::Real6& total : e.CategoryTotal) fields.push_back(money(total));
    fields.push_back(money(e.MiscTotal));
    fields.push_back(money(e.EstimateTotal));
    for (size_t i = 0; i < fields.size(); ++i)
      sqlite3_bind_text(estimate, static_cast<int>(i + 1), fields[i].data(), static_cast<int>(fields[i].size()), SQLITE_STATIC);
    if (sqlite3_step(estimate) != SQLITE_DONE) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    sqlite3_reset(estimate);
    auto put = [&](const std::string& category, int slot, const std::string& item, const std::string& rate,
                   const std::string& units, const std::string& number, const std::string& amount) {
      const std::string* texts[] = {&fields[0], &category, nullptr, &item, &rate, &units, &number, &amount};
      for (int k = 0; k < 8; ++k) {
        if (k == 2) sqlite3_bind_int(line, 3, slot);
        else sqlite3_bind_text(line, k + 1, texts[k]->data(), static_cast<int>(texts[k]->size()), SQLITE_STATIC);
      }
      sqlite3_step(line);
      sqlite3_reset(line);
    };
    for (int i = 0; i < estimate::kLines; ++i)
      if (!real6::IsZero(e.LineAmount[i]))
        put(kCategoryNames[i / 20], i + 1, "Item " + std::to_string(i + 1), money(e.LineRate[i]),
            real6::FormatReal6(e.LineUnits[i], 0, 1), real6::FormatReal6(e.LineNumber[i], 0, 0), money(e.LineAmount[i]));
    for (int k = 0; k < estimate::kMiscItems; ++k)
      if (e.MiscText[k].length > 0) put("Miscellaneous", k + 1, e.MiscText[k].str(), "", "", "", money(e.MiscAmount[k]));
  }
  sqlite3_finalize(estimate);
  sqlite3_finalize(line);
  Sql(db, "COMMIT");
  Sql(db, "CREATE INDEX lines_by_project ON lines(project, id); PRAGMA journal_mode=WAL;");
  sqlite3_close(db);
  // Made without flushes, as the program's set is filed; flushed once, so
  // that the first durable change of a line does not flush the making.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fdatasync(fd) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  close(fd);
  std::printf("SQLite's database of %d estimates and their lines made in %.1f s (%.1f MB)\n", count, Seconds(start),
              Megabytes(path));
}

// An estimate's project name as filed by FileEstimates, in SQL quotes.
std::string JobName(int k) {
  char name[40];
  std::snprintf(name, sizeof name, "JOB %06d SPRING CAMPAIGN", k);
  return name;
}

// SQLite's shell on the database of MakeSqliteEstimates, as SqliteRun but
// free to change it.
ProcessRun SqliteShell(const std::string& database, const std::string& sql) {
  ProcessRun run;
  run.argv = {CINQUOTE_SQLITE3, "-init", "/dev/null", "-batch", "-bail", database, sql};
  return run;
}

// The quote of estimate k: the program's, and the two selects SQLite's
// shell makes for the same, the estimate's row and its lines.
ProcessRun ProgramQuote(const std::string& folder, int k) {
  ProcessRun run;
  run.argv = {CINQUOTE_PROGRAM, "-C", folder, "--quiet", "quote", JobName(k)};
  return run;
}
ProcessRun SqliteQuote(const std::string& database, int k) {
  std::string sql = "SELECT * FROM estimates WHERE project = '";
  sql += JobName(k);
  sql += "'; SELECT category, slot, item, rate, units, number, amount FROM lines WHERE project = '";
  sql += JobName(k);
  sql += "' ORDER BY id;";
  return SqliteShell(database, sql);
}

// The copy of estimate k under a new name: the program's (a durable change,
// and the close), and SQLite's shell reading the same rows and inserting
// them under the name in one durable transaction.
ProcessRun ProgramCopy(const std::string& folder, int k, const std::string& name) {
  ProcessRun run;
  run.argv = {CINQUOTE_PROGRAM, "-C", folder, "--quiet", "copy", JobName(k), name};
  return run;
}
ProcessRun SqliteCopy(const std::string& database, int k, const std::string& name) {
  const std::string from = "'" + JobName(k) + "'", to = "'" + name + "'";
  return SqliteShell(database,
                     "PRAGMA synchronous=FULL; BEGIN; INSERT INTO estimates SELECT " + to +
                         ", client, address_1, address_2, address_3, contact, phone, remark_1, remark_2, remark_3,"
                         " estimate_date, start_date, completion_date, estimated_by, personnel, tape, production,"
                         " duplication, remote, post_production, misc, total FROM estimates WHERE project = " + from +
                         "; INSERT INTO lines(project, category, slot, item, rate, units, number, amount) SELECT " + to +
                         ", category, slot, item, rate, units, number, amount FROM lines WHERE project = " + from +
                         " ORDER BY id; COMMIT;");
}

// The one-estimate lines on `folder` (closed cleanly) and the database of
// the same estimates: each round runs each side kOneEstimateRuns times, on
// estimates picked at random, a process started for each.
void TimeOneEstimateCommands(const std::string& folder, const std::string& database, int count) {
  std::mt19937 random(4711);
  std::vector<double> quotes, sqliteQuotes, copies, sqliteCopies;
  int copied = 0;
  TimeRun(ProgramQuote(folder, 0));  // the cache warm for both
  TimeRun(SqliteQuote(database, 0));
  for (int r = 0; r < kRounds; ++r) {
    double mine = 0, theirs = 0;
    for (int i = 0; i < kOneEstimateRuns; ++i) {
      const int k = static_cast<int>(random() % static_cast<unsigned>(count));
      mine += TimeRun(ProgramQuote(folder, k));
      theirs += TimeRun(SqliteQuote(database, k));
    }
    quotes.push_back(kOneEstimateRuns / mine);
    sqliteQuotes.push_back(kOneEstimateRuns / theirs);
    mine = theirs = 0;
    for (int i = 0; i < kOneEstimateRuns; ++i) {
      const int k = static_cast<int>(random() % static_cast<unsigned>(count));
      const std::string name = "COPY " + std::to_string(++copied);
      mine += TimeRun(ProgramCopy(folder, k, name));
      theirs += TimeRun(SqliteCopy(database, k, name));
    }
    copies.push_back(kOneEstimateRuns / mine);
    sqliteCopies.push_back(kOneEstimateRuns / theirs);
  }
  std::filesystem::remove(folder + "/LPT1.PRN");
  PrintRatio("quote/" + std::to_string(count), "sqlite", quotes, sqliteQuotes,
             "(a process each, runs per second: the estimate and its lines read; SQLite: two selects)");
  PrintRatio("copy/" + std::to_string(count), "sqlite", copies, sqliteCopies,
             "(a process each, runs per second: one estimate read and filed durably; SQLite: its rows read and "
             "inserted in one transaction, WAL, synchronous=FULL)");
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
           " total TEXT, net TEXT, tax TEXT, total_with_tax TEXT);\n"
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
    MemoryPeaks peak[2];
    for (int i = 0; i < 2; ++i) {
      const Commands set = ProgramCommands("set" + std::to_string(kSizes[i]));
      const std::string which = command;
      peak[i] = MemoryPeaksOf(which == "check" ? set.check : which == "export" ? set.estimates : set.lines);
    }
    PrintMemory(std::string("memory/") + command, kSizes[0], peak[0], kSizes[1], peak[1]);
  }

  // The commands that read one estimate, on the largest set, closed
  // cleanly; then their memory there and on the smallest.
  const std::string largest = "set" + std::to_string(kStartSize);
  FileEstimates(largest, kStartSize);
  MakeSqliteEstimates(largest + ".sqlite", kStartSize);
  TimeOneEstimateCommands(largest, largest + ".sqlite", kStartSize);
  std::filesystem::remove(largest + ".sqlite");
  for (const char* command : {"quote", "copy", "copy --reprice"}) {
    MemoryPeaks peak[2];
    const int sizes[2] = {kSizes[0], kStartSize};
    for (int i = 0; i < 2; ++i) {
      const std::string folder = "set" + std::to_string(sizes[i]);
      const std::string which = command;
      ProcessRun one = which == "quote" ? ProgramQuote(folder, 7)
                                        : ProgramCopy(folder, 7, which == "copy" ? "MEMORY COPY" : "MEMORY REPRICED COPY");
      if (which == "copy --reprice") one.argv.insert(one.argv.end() - 2, {"--reprice", "--group=1"});
      peak[i] = MemoryPeaksOf(one);
      std::filesystem::remove(folder + "/LPT1.PRN");
    }
    PrintMemory(std::string("memory/") + command, sizes[0], peak[0], sizes[1], peak[1]);
  }

  // The start after a kill at the largest size: the program's own memory
  // and its time to the main menu, against a start after a clean close.
  const std::string crashed = largest;
  double cleanSeconds = 0, killedSeconds = 0;
  MenuMemoryPeaks(CINQUOTE_PROGRAM, crashed, cleanSeconds);  // the cache warm for both
  const MemoryPeaks clean = MenuMemoryPeaks(CINQUOTE_PROGRAM, crashed, cleanSeconds);
  KillAfterChanges(crashed, kStartSize, 3);
  const MemoryPeaks killed = MenuMemoryPeaks(CINQUOTE_PROGRAM, crashed, killedSeconds);
  std::printf("start/%d after a kill: to the menu clean=%.2f s after-kill=%.2f s difference=%.2f s; at the menu "
              "anonymous peak clean=%ld KiB after-kill=%ld KiB difference=%ld KiB, mapped files resident peak "
              "clean=%ld KiB after-kill=%ld KiB\n",
              kStartSize, cleanSeconds, killedSeconds, killedSeconds - cleanSeconds, clean.anonymous, killed.anonymous,
              killed.anonymous - clean.anonymous, clean.mapped, killed.mapped);
  RemoveRunFolder(run);
  return 0;
}
