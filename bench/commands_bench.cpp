// The commands on a large data set: 10 000 estimates filed in a fresh
// temporary folder, then `cinquote export` (estimates and lines) and
// `cinquote backup` run as processes of the built program, each beside a
// baseline measured in the same run: the export beside `cinquote check`
// (which reads every record once as well), the backup beside copying the
// three files with a flush each and nothing else.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "os/files.h"
#include "estimate/record.h"
#include "filing/filing.h"
#include "store/store.h"

extern char** environ;

namespace {

constexpr int kEstimates = 10000;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Runs the program with its output to /dev/null; gives the seconds it took.
double TimeProgram(const std::string& binary, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words = {binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Clock::time_point start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::exit(2);
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = Seconds(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cinquote %s failed\n", args.back().c_str());
    std::exit(1);
  }
  return seconds;
}

real6::Real6 Value(int64_t v) { return real6::Real6FromInt(v); }

// A full estimate: client texts, twelve priced lines, three misc items.
estimate::EstimateRecord Estimate(int n) {
  estimate::EstimateRecord e{};
  char name[32];
  std::snprintf(name, sizeof name, "JOB %05d SPRING CAMPAIGN", (n * 7919) % kEstimates);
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
  }
  for (int k = 0; k < 3; ++k) {
    e.MiscText[k].set("Catering, day " + std::to_string(k + 1));
    e.MiscAmount[k] = Value(350);
  }
  return e;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string binary = argc > 1 ? argv[1] : CINQUOTE_BINARY;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("cinquote-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);

  Clock::time_point start = Clock::now();
  store::InitStore();
  store::DataSet set;
  store::TACreate(set, "ESTIMATE.DAT", estimate::kRecordSize, "ESTIMATE.IDX", estimate::kProjectNameLength);
  for (int n = 0; n < kEstimates; ++n) {
    estimate::EstimateRecord e = Estimate(n);
    store::Key key = store::MakeKey(e.ProjectName.str());
    store::TAInsert(set, &e, key);
  }
  store::TAClose(set);
  if (!store::CheckDataSet("ESTIMATE.DAT", estimate::kRecordSize, "ESTIMATE.IDX", 80, &filing::EstimateKey).Consistent())
    return 1;
  std::printf("filed %d estimates in %.2f s (%.1f MB)\n", kEstimates, Seconds(start),
              static_cast<double>(std::filesystem::file_size("ESTIMATE.DAT")) / 1e6);
  // A card for the lines' item names and the backup.
  std::string card;
  for (int k = 1; k <= 120; ++k) card += "Item " + std::to_string(k) + "\r\n 10.00\r\n  9.00\r\n  8.00\r\n";
  card += " Tue., Dec. 22, 2026\r\n";
  os::ReplaceFile("CQ-RATES.DAT", "CQ-RATES.TMP", card);

  const double check = TimeProgram(binary, {"check"});
  const double estimates = TimeProgram(binary, {"export", "estimates.csv"});
  const double lines = TimeProgram(binary, {"export", "--what=lines", "lines.csv"});
  std::printf("export estimates=%.3f s check=%.3f s ratio=%.2f (%.1f MB of CSV)\n", estimates, check,
              estimates / check, static_cast<double>(std::filesystem::file_size("estimates.csv")) / 1e6);
  std::printf("export lines=%.3f s check=%.3f s ratio=%.2f (%.1f MB of CSV)\n", lines, check, lines / check,
              static_cast<double>(std::filesystem::file_size("lines.csv")) / 1e6);

  const double backup = TimeProgram(binary, {"backup"});
  start = Clock::now();
  std::filesystem::create_directory("plain");
  for (const char* file : {"ESTIMATE.DAT", "ESTIMATE.IDX", "CQ-RATES.DAT"})
    if (os::CopyFileFlushed(file, std::string("plain/") + file) != 0) return 1;
  os::FlushFolder("plain");
  const double copy = Seconds(start);
  std::printf("backup=%.3f s flushed copy=%.3f s ratio=%.2f\n", backup, copy, backup / copy);

  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
