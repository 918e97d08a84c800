/*
 * Runs a cupsd that belongs to one object. Start makes a temporary folder, writes the
 * configuration there, spawns the server, waits for its socket and adds the queue with lpadmin.
 * The other methods work from what Start leaves in the members: WaitForEndedJobs asks lpstat
 * through the socket, JobPdf looks for a PDF no older than the start, and LogTail reads the logs
 * in the folder. The destructor stops the server and removes the folder, so job results must be
 * fetched while the object lives. Missing needs no object and is meant to be asked before Start.
 */
#include "private_spooler.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "os/spawn.h"
#include "printout_checks.h"

extern char** environ;

namespace printertest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
constexpr const char* kPdfBackend = "/usr/lib/cups/backend/cups-pdf";

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The server listens on a socket file in the folder and on no port, so it does not collide with a
// cupsd of the system. With no authentication and a policy that allows everything, lpadmin can add
// a queue without a password.
std::string CupsdConf(const std::string& folder) {
  return "LogLevel debug\n"
         "Listen " + folder + "/cups.sock\n"
         "Browsing Off\n"
         "DefaultAuthType None\n"
         "WebInterface No\n"
         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
         "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
         "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n";
}

// What the server writes is directed into the folder, while ServerBin and DataDir point to the
// installed filters, backends and data.
std::string FilesConf(const std::string& folder) {
  return "ServerRoot " + folder + "/etc\n"
         "RequestRoot " + folder + "/spool\n"
         "TempDir " + folder + "/spool/tmp\n"
         "CacheDir " + folder + "/cache\n"
         "StateDir " + folder + "/run\n"
         "AccessLog " + folder + "/log/access_log\n"
         "ErrorLog " + folder + "/log/error_log\n"
         "PageLog " + folder + "/log/page_log\n"
         "ServerBin /usr/lib/cups\n"
         "DataDir /usr/share/cups\n"
         "User lp\nGroup lp\nSystemGroup root\nSandboxing Relaxed\n";
}

}  // namespace

std::string PrivateSpooler::Missing() {
  // The qualifier is needed: inside the class, the member of the same name hides the free
  // function.
  std::string missing = printertest::Missing({"cupsd", "lpadmin", "lpstat", "lp", "pdftotext"});
  for (const char* file : {kPpd, kPdfBackend})
    if (::access(file, R_OK) != 0) missing += std::string(missing.empty() ? "" : ", ") + file;
  return missing;
}

PrivateSpooler::~PrivateSpooler() {
  // The test matters because kill with -1 would signal every process the user may signal. Waiting
  // for the end before the folder is removed keeps cupsd from writing into it meanwhile.
  if (cupsd_ > 0) {
    ::kill(cupsd_, SIGTERM);
    int status = 0;
    ::waitpid(cupsd_, &status, 0);
  }
  // The overload with an error code reports a failed removal without throwing, as an exception
  // leaving a destructor would end the program.
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

// Call this once per object: a second call would overwrite folder_ and cupsd_, and the destructor
// would clean up only the later ones. After a failure, what was already made is left to the
// destructor.
bool PrivateSpooler::Start(std::string& why) {
  // The filters run as user lp: every folder above the spool must be open to it.
  std::string pattern = "/tmp/cinquote-cups-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    why = "no folder for the spooler";
    return false;
  }
  // Set only once the folder exists, so the destructor has nothing to remove when mkdtemp fails.
  // mkdtemp makes the folder with mode 0700, which is why it is opened up next.
  folder_ = pattern;
  ::chmod(folder_.c_str(), 0755);
  for (const char* sub : {"etc", "spool", "spool/tmp", "cache", "run", "log"}) fs::create_directories(folder_ + "/" + sub);
  WriteText(folder_ + "/etc/cupsd.conf", CupsdConf(folder_));
  WriteText(folder_ + "/etc/cups-files.conf", FilesConf(folder_));
  socket_ = folder_ + "/cups.sock";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::string out = folder_ + "/log/cupsd.out";
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added, so standard error joins the log file only
  // because that is opened first.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::string conf = folder_ + "/etc/cupsd.conf", files = folder_ + "/etc/cups-files.conf";
  // With -f cupsd stays in the foreground, so the pid from the spawn is the server itself.
  // Otherwise waitpid and kill would deal with a parent that has already left.
  std::vector<std::string> args = {"cupsd", "-f", "-c", conf, "-s", files};
  std::vector<char*> argv;
  // argv points into the strings of args, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int started = posix_spawnp(&cupsd_, "cupsd", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    // After a failed spawn the pid is unspecified, so it is reset for the destructor's test.
    cupsd_ = -1;
    why = "cupsd does not start";
    return false;
  }
  // Taken before any job can be sent and in whole seconds, the unit JobPdf compares in.
  started_ = std::time(nullptr);

  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (::access(socket_.c_str(), F_OK) != 0) {
    int status = 0;
    // A match means that the child has ended and is now reaped. Its number may be reused, so
    // cupsd_ is cleared lest the destructor signal a stranger. On the timeout below it stays set,
    // because that process still runs.
    if (::waitpid(cupsd_, &status, WNOHANG) == cupsd_) {
      cupsd_ = -1;
      why = "cupsd ended at once:\n" + LogTail();
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      why = "cupsd made no socket:\n" + LogTail();
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  std::vector<std::string> env = {"CUPS_SERVER=" + socket_};
  // The order counts: the first command makes the queue, the second changes an option of it. -E
  // after -p enables the queue and lets it accept jobs; before -p it would ask for encryption.
  for (std::vector<std::string> command :
       {std::vector<std::string>{"lpadmin", "-p", kQueue, "-E", "-v", "cups-pdf:/", "-P", kPpd},
        std::vector<std::string>{"lpadmin", "-p", kQueue, "-o", "pdftops-renderer-default=pdftocairo"}}) {
    os::ChildRun run{command, env, {}, std::chrono::steady_clock::now() + 30s};
    os::ChildOutcome outcome = os::RunChild(run);
    if (!outcome.Succeeded()) {
      why = "lpadmin: " + os::ChildFailure(run, outcome, 30s);
      return false;
    }
  }
  return true;
}

// Gives what it has when the time is up, so the caller must check the size. An ended job may also
// be a cancelled or aborted one; whether it made a PDF is for JobPdf to tell.
std::vector<int> PrivateSpooler::WaitForEndedJobs(size_t count, std::chrono::seconds timeout) const {
  std::vector<int> jobs;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string prefix = std::string(kQueue) + "-";
  while (std::chrono::steady_clock::now() < deadline) {
    os::ChildRun run{{"lpstat", "-W", "completed", "-o", kQueue}, {"CUPS_SERVER=" + socket_}, {},
                          std::chrono::steady_clock::now() + 30s};
    os::ChildOutcome outcome = os::RunChild(run);
    jobs.clear();
    std::istringstream lines(outcome.output);
    std::string word, rest;
    // The first word of a line holds the queue and the number, and getline discards the rest:
    // "cqpdf-12 ..." gives 12.
    while (lines >> word && std::getline(lines, rest))
      if (word.rfind(prefix, 0) == 0) jobs.push_back(std::stoi(word.substr(prefix.size())));
    std::sort(jobs.begin(), jobs.end());
    if (jobs.size() >= count) break;
    std::this_thread::sleep_for(200ms);
  }
  return jobs;
}

namespace {

std::string PdfFolder() {
  const passwd* user = ::getpwuid(::geteuid());
  return user == nullptr ? "" : std::string(user->pw_dir) + "/PDF";
}

}  // namespace

std::vector<std::string> PrivateSpooler::Folders() const {
  std::vector<std::string> folders = {folder_, PdfFolder()};
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder_, error))
    if (entry.is_directory(error)) folders.push_back(entry.path().string());
  return folders;
}

std::string PrivateSpooler::JobPdf(int job) const {
  const std::string suffix = "-job_" + std::to_string(job) + ".pdf";
  std::string found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(PdfFolder(), error)) {
    std::string name = entry.path().filename().string();
    struct stat st {};
    // The size test comes first because the subtraction would wrap on a shorter name. The suffix
    // includes the underscore, so job 1 matches "x-job_1.pdf" but not "x-job_11.pdf".
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    // Each private spooler starts with an empty spool, so job numbers repeat, and an earlier run
    // may have left a PDF with the same one.
    if (::stat(entry.path().c_str(), &st) != 0 || st.st_mtime < started_) continue;
    found = entry.path().string();
  }
  return found;
}

std::string PrivateSpooler::LogTail() const {
  std::string tail;
  for (const char* log : {"/log/cupsd.out", "/log/error_log"}) {
    std::ifstream in(folder_ + log);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    // At most 15 lines of each log: with 20 lines i starts at 5. The condition keeps the unsigned
    // subtraction from wrapping on a short log.
    for (size_t i = lines.size() > 15 ? lines.size() - 15 : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
  }
  return tail;
}

}  // namespace printertest
