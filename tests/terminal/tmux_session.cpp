/*
 * Runs a shell command inside a private tmux server and lets a test type into it, read its screen
 * and learn how it ended. Whatever a session asks of tmux goes through Tmux(), which spawns one
 * tmux client, collects its standard output and returns its exit status. Screen readers take a
 * fresh capture on each call, so the waiting functions simply poll them until a deadline. How a
 * program ended travels by files instead: RecordedCommand makes the shell leave them in the
 * session's directory, and WaitForEnd watches for the last one. Process lookups read /proc,
 * starting from the pane's shell.
 */
#include "tmux_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace termtest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = 50ms;
// A recording session's output, and the file that lets its command start.
constexpr const char* kOutputFile = "/terminal-output.log";
constexpr const char* kOutputGate = "/terminal-output.go";

// A file that can't be opened gives an empty string, not an error. ReadProcess and ProcessState
// rely on this when a process vanishes.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Empty lines inside the text are kept, so index n stays screen row n + 1. The newline that ends
// the last line adds no extra row.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Parent pid and name of a process from /proc, or false when it has gone.
bool ReadProcess(pid_t pid, pid_t& parent, std::string& name) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The name sits in parentheses and may itself hold spaces or parentheses, so the last ')' ends
  // it, not the first. From "42 (a) b) S 7 ..." the name is "a) b", and the fields after it read
  // as state S, parent 7.
  size_t close = stat.rfind(')');
  size_t open = stat.find('(');
  if (close == std::string::npos || open == std::string::npos) return false;
  name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  rest >> state >> parent;
  return static_cast<bool>(rest);
}

// The processes under `root`, nearest first.
std::vector<std::pair<pid_t, std::string>> Descendants(pid_t root) {
  // One pass over /proc groups the processes by parent; the walk below then works on that snapshot
  // without reading /proc again.
  std::multimap<pid_t, std::pair<pid_t, std::string>> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      // Only the entries of /proc that start with a digit are processes; this also keeps std::stol
      // from throwing on names such as "self".
      if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
      pid_t pid = static_cast<pid_t>(std::stol(entry->d_name));
      pid_t parent = 0;
      std::string name;
      if (ReadProcess(pid, parent, name)) children.emplace(parent, std::make_pair(pid, name));
    }
    closedir(proc);
  }
  std::vector<std::pair<pid_t, std::string>> found;
  std::vector<pid_t> frontier{root};
  // Goes down one generation per round: the children of `root` first, then theirs. FindProcess
  // depends on this order to return the nearest match.
  while (!frontier.empty()) {
    std::vector<pid_t> next;
    for (pid_t p : frontier) {
      auto range = children.equal_range(p);
      for (auto it = range.first; it != range.second; ++it) {
        found.push_back(it->second);
        next.push_back(it->second.first);
      }
    }
    frontier = next;
  }
  return found;
}

// Compares whole words, since stty writes a flag that is off with a leading '-': "-echo" must not
// count as "echo". Trailing semicolons are dropped first, so "echo;" does count.
bool HasToken(const std::string& text, std::string_view token) {
  std::string word;
  std::istringstream in(text);
  while (in >> word) {
    while (!word.empty() && word.back() == ';') word.pop_back();
    if (word == token) return true;
  }
  return false;
}

}  // namespace

// socket_ is built from directory_, not from the parameter, which has been moved from by then.
// This needs directory_ to stay declared before socket_ in the class.
TmuxSession::TmuxSession(std::string directory, std::string_view command, int columns, int rows)
    : directory_(std::move(directory)), socket_(directory_ + "/tmux.sock") {
  Start(command, columns, rows);
}

TmuxSession::TmuxSession(std::string directory, std::string_view command, RecordingOutput)
    : directory_(std::move(directory)), socket_(directory_ + "/tmux.sock") {
  // The command waits until the recording runs, so that nothing it writes is missed.
  std::string gate = ShellQuote(directory_ + kOutputGate);
  // The shell loops until the gate file exists, and only then runs the command. Start returns
  // while the loop is still running, which leaves time to attach the recording.
  Start("until [ -e " + gate + " ]; do sleep 0.05; done; " + std::string(command), 80, 25);
  if (!started_) return;
  // With -O tmux feeds the pane's output to the standard input of this `cat`, which appends it to
  // the log that Output() reads.
  if (Tmux({"pipe-pane", "-O", "cat >>" + ShellQuote(directory_ + kOutputFile)}) != 0) {
    error_ = "tmux pipe-pane failed";
    Close();
    return;
  }
  recording_ = true;
  // Creating the file opens the gate. It must come after pipe-pane has succeeded, or the command's
  // first output could be lost.
  std::ofstream(directory_ + kOutputGate).put('\n');
}

void TmuxSession::Start(std::string_view command, int columns, int rows) {
  std::string config = directory_ + "/tmux.conf";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before tmux reads it below.
  std::ofstream(config) << "set -g status off\n"
                           "set -g default-shell /bin/sh\n"
                           "set -g default-terminal tmux-256color\n"
                           "set -g remain-on-exit off\n";
  // -d is needed because the tmux client has /dev/null as its standard input and no terminal to
  // attach to.
  int status = Tmux({"-f", config, "new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows),
                     "-c", directory_, std::string(command)});
  started_ = status == 0;
  if (!started_)
    error_ = "tmux new-session failed (status " + std::to_string(status) + "): " +
             ReadFile(directory_ + "/tmux-errors.txt");
}

std::string TmuxSession::Output() const { return ReadFile(directory_ + kOutputFile); }

TmuxSession::~TmuxSession() { Close(); }

// Returns tmux's exit status, or -1 when the pipe or the spawn failed or tmux did not exit
// normally. `output` is left untouched if tmux could not be run, but is filled even when tmux
// exits with an error.
int TmuxSession::Tmux(const std::vector<std::string>& args, std::string* output) const {
  std::vector<std::string> words{"tmux", "-u", "-S", socket_};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, so `words` must not change from here until the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both original pipe ends out of the child. The copy that dup2 puts on its
  // standard output does not carry the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string errors = directory_ + "/tmux-errors.txt";
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so 0 means success and errno is not consulted.
  int spawned = posix_spawnp(&pid, "tmux", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read loop below would never see end of file.
  close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buf[4096];
    ssize_t n;
    // Reads to the end before waiting for the child. The other way round, a capture larger than
    // the pipe's buffer would block tmux on its write and this process in waitpid.
    while ((n = read(out[0], buf, sizeof buf)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      text.append(buf, static_cast<size_t>(n));
    }
  }
  close(out[0]);
  if (spawned != 0) return -1;  // tmux is not installed
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TmuxSession::Type(std::string_view text) { Tmux({"send-keys", "-l", std::string(text)}); }

void TmuxSession::Press(std::string_view keyName) { Tmux({"send-keys", std::string(keyName)}); }

std::vector<std::string> TmuxSession::Rows() const {
  std::string text;
  if (Tmux({"capture-pane", "-p"}, &text) != 0) return {};
  return SplitLines(text);
}

std::string TmuxSession::Row(int y) const {
  std::vector<std::string> rows = Rows();
  return y >= 1 && y <= static_cast<int>(rows.size()) ? rows[y - 1] : std::string();
}

std::string TmuxSession::Screen() const {
  std::string all;
  for (const std::string& row : Rows()) all += row + "\n";
  return all;
}

// The text must lie within one row, and since Rows() trims trailing blanks, spaces at its end
// match only if something follows them on the row. The screen is looked at before the clock, so
// even a zero timeout gets one look.
bool TmuxSession::WaitFor(std::string_view text, std::chrono::milliseconds timeout) const {
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    for (const std::string& row : Rows())
      if (row.find(text) != std::string::npos) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

// A row that does not exist yet reads as "", so polling goes on until it appears or time runs out.
bool TmuxSession::WaitForRow(int y, std::string_view text, std::chrono::milliseconds timeout) const {
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (Row(y).find(text) != std::string::npos) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::WaitForBlank(std::chrono::milliseconds timeout) const {
  return WaitUntil(
      [&] {
        for (const std::string& row : Rows())
          if (!row.empty()) return false;
        return true;
      },
      timeout);
}

namespace {

// Applies one SGR sequence's parameters ("1;38;5;9") to the style.
void ApplySgr(const std::string& params, TmuxSession::Style& style) {
  // An omitted parameter counts as 0, and an empty list becomes a single 0, so "ESC [ m" resets
  // the style. For "1;38;5;9" the codes are 1, 38, 5, 9: the first sets bold, the other three
  // together set foreground 9.
  std::vector<int> codes;
  std::istringstream in(params);
  std::string part;
  while (std::getline(in, part, ';')) codes.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
  if (codes.empty()) codes.push_back(0);
  for (size_t i = 0; i < codes.size(); ++i) {
    int c = codes[i];
    if (c == 0) {
      style = TmuxSession::Style{};
    } else if (c == 1) {
      style.bold = true;
    } else if (c == 22) {
      style.bold = false;
    } else if (c == 4) {
      style.underline = true;
    } else if (c == 24) {
      style.underline = false;
    } else if (c == 5) {
      style.blink = true;
    } else if (c == 25) {
      style.blink = false;
    } else if (c == 7) {
      style.reverse = true;
    } else if (c == 27) {
      style.reverse = false;
    } else if (c >= 30 && c <= 37) {
      style.foreground = c - 30;
    } else if (c >= 90 && c <= 97) {
      // The bright colours follow the eight normal ones: 94 gives 94 - 90 + 8 = 12, bright blue.
      style.foreground = c - 90 + 8;
    } else if (c == 39) {
      style.foreground = -1;
    } else if (c >= 40 && c <= 47) {
      style.background = c - 40;
    } else if (c >= 100 && c <= 107) {
      style.background = c - 100 + 8;
    } else if (c == 49) {
      style.background = -1;
    } else if ((c == 38 || c == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      (c == 38 ? style.foreground : style.background) = codes[i + 2];
      // Steps over the 5 and the colour number; otherwise the 5 would be taken for blink and the
      // colour for a code of its own.
      i += 2;
    }
  }
}

}  // namespace

// Walks the captured bytes once, with `style` holding the look in force; each character takes a
// copy of it. Rows that come back shorter than 80 cells are filled with default blanks. A failed
// capture gives no rows at all.
std::vector<std::vector<TmuxSession::CellLook>> TmuxSession::Cells() const {
  std::vector<std::vector<CellLook>> cells;
  std::string text;
  // -N: spaces written at a row's end are kept, with their style.
  if (Tmux({"capture-pane", "-p", "-e", "-N"}, &text) != 0) return cells;
  // tmux writes only changes of style, carried on from row to row. Cells
  // never written, or erased, at a row's end are left out: plain blanks.
  Style style;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<CellLook>& row = cells.emplace_back();
    for (size_t i = 0; i < line.size();) {
      // A control sequence runs up to its first byte in 0x40-0x7E. Only those ending in 'm' change
      // the style; others are skipped and produce no cell. If the line ends first, `i` lands past
      // its size and the loop stops.
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        size_t end = i + 2;
        while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) ++end;
        if (end < line.size() && line[end] == 'm') ApplySgr(line.substr(i + 2, end - i - 2), style);
        i = end + 1;
        continue;
      }
      // One character: a UTF-8 lead byte and its continuation bytes.
      size_t start = i++;
      while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) ++i;
      row.push_back(CellLook{line.substr(start, i - start), style});
    }
    while (row.size() < 80) row.push_back(CellLook{" ", Style{}});
  }
  return cells;
}

// Each capture is compared with the one just before it, so a screen that keeps changing restarts
// the comparison. At the deadline the latest capture is returned even though it never settled.
std::vector<std::vector<TmuxSession::CellLook>> TmuxSession::SteadyCells() const {
  std::vector<std::vector<CellLook>> last = Cells();
  Clock::time_point deadline = Clock::now() + kScreenTimeout;
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    std::vector<std::vector<CellLook>> now = Cells();
    if (now == last) break;
    last = std::move(now);
  }
  return last;
}

// A position outside the capture, or a failed capture, gives the default Style, which looks the
// same as a plain cell.
TmuxSession::Style TmuxSession::StyleAt(int x, int y) const {
  std::vector<std::vector<CellLook>> cells = Cells();
  if (y < 1 || y > static_cast<int>(cells.size())) return Style{};
  const std::vector<CellLook>& row = cells[static_cast<size_t>(y - 1)];
  if (x < 1 || x > static_cast<int>(row.size())) return Style{};
  return row[static_cast<size_t>(x - 1)].style;
}

TmuxSession::Cursor TmuxSession::CursorState() const {
  std::string text;
  Cursor cursor;
  if (Tmux({"display-message", "-p", "#{cursor_x} #{cursor_y} #{cursor_flag}"}, &text) != 0) return cursor;
  std::istringstream in(text);
  int flag = 0;
  if (in >> cursor.x >> cursor.y >> flag) {
    // tmux counts from 0 and callers from 1: "0 0 1" becomes column 1, row 1, visible.
    ++cursor.x;
    ++cursor.y;
    cursor.visible = flag != 0;
  } else {
    // A partial read may have filled x or y already, so everything goes back to the "unknown"
    // value.
    cursor = Cursor{};
  }
  return cursor;
}

void TmuxSession::Resize(int columns, int rows) {
  Tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

// The pane's shell itself is not a candidate, only what runs below it. Linux cuts the name in
// /proc's stat to 15 characters, so a longer `name` finds nothing.
pid_t TmuxSession::FindProcess(std::string_view name, std::chrono::milliseconds timeout) const {
  std::string text;
  if (Tmux({"display-message", "-p", "#{pane_pid}"}, &text) != 0) return -1;
  pid_t shell = static_cast<pid_t>(std::atol(text.c_str()));
  if (shell <= 0) return -1;
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // /proc is scanned anew each round, because the program may not have been started yet.
    for (const auto& [pid, processName] : Descendants(shell))
      if (processName == name) return pid;
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::Signal(std::string_view name, int signal) const {
  pid_t pid = FindProcess(name);
  // The check on pid matters: FindProcess returns -1 for "not found", and kill(-1, ...) would
  // signal every process the user may signal.
  return pid > 0 && kill(pid, signal) == 0;
}

std::string TmuxSession::TerminalDevice() const {
  std::string text;
  if (Tmux({"display-message", "-p", "#{pane_tty}"}, &text) != 0) return "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Clearing started_ makes a second call do nothing, so a test may call Close() itself before the
// destructor does.
void TmuxSession::Close() {
  if (started_) Tmux({"kill-server"});
  started_ = false;
}

// Inside single quotes the shell treats everything but the quote itself literally. Each quote
// therefore closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string RecordedRun(std::string_view binary, const std::vector<std::string>& arguments) {
  std::string command = ShellQuote(binary);
  for (const std::string& argument : arguments) {
    command += ' ';
    command += ShellQuote(argument);
  }
  return RecordedCommand(command);
}

// $? has to be saved straight after the command, since stty replaces it. The mv renames within one
// directory, so exit.txt shows up with its content complete.
std::string RecordedCommand(std::string_view commandLine) {
  // exit.txt is written last, and whole, so that it appearing means the rest is there.
  return std::string(commandLine) +
         " 2>stderr.txt; code=$?; stty -a >stty.txt 2>&1; echo EXIT=$code >exit.tmp; mv exit.tmp exit.txt";
}

char ProcessState(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  // The state letter stands two places after the last ')': in "42 (sh) S 7" that is index 6, and
  // stat[8] is 'S'.
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

std::string TerminalModes(const std::string& device) {
  // stty's own standard input is the device: `stty -F` would open it anew.
  FILE* out = popen(("stty -a <" + ShellQuote(device) + " 2>&1").c_str(), "r");
  if (out == nullptr) return "";
  std::string text;
  char buf[1024];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
  pclose(out);
  return text;
}

// "ESC [ 4 SP q" adds 4 and "ESC [ SP q", with no number, adds 0. Other sequences add nothing, and
// neither does one cut off at the end of the output.
std::vector<int> CursorStyles(std::string_view output) {
  std::vector<int> styles;
  for (size_t at = output.find("\x1b["); at != std::string_view::npos; at = output.find("\x1b[", at + 2)) {
    size_t i = at + 2;
    int n = 0;
    bool digits = false;
    while (i < output.size() && output[i] >= '0' && output[i] <= '9') {
      n = n * 10 + (output[i++] - '0');
      digits = true;
    }
    if (i + 1 < output.size() && output[i] == ' ' && output[i + 1] == 'q') styles.push_back(digits ? n : 0);
  }
  return styles;
}

// Reads the whole recording again on each poll, so a sequence that was only half written last time
// is found complete later. The session must be a recording one: without a log there are no styles
// and the wait times out.
bool WaitForLastCursorStyle(const TmuxSession& tmux, int style) {
  return WaitUntil([&] {
    std::vector<int> styles = CursorStyles(tmux.Output());
    return !styles.empty() && styles.back() == style;
  });
}

bool IsCookedMode(const std::string& stty) {
  for (std::string_view flag : {"icanon", "echo", "isig", "icrnl", "ixon"})
    if (!HasToken(stty, flag)) return false;
  return true;
}

bool RunResult::CookedMode() const { return IsCookedMode(stty); }

// On timeout the result keeps its defaults: ended false, exitCode -1 and empty texts. Once
// exit.txt exists the other two files are already complete, so they are read without further
// waiting.
RunResult WaitForEnd(const std::string& directory, std::chrono::milliseconds timeout) {
  RunResult result;
  Clock::time_point deadline = Clock::now() + timeout;
  std::string exitFile = directory + "/exit.txt";
  while (access(exitFile.c_str(), F_OK) != 0) {
    if (Clock::now() >= deadline) return result;
    std::this_thread::sleep_for(kPollInterval);
  }
  result.ended = true;
  std::string exitText = ReadFile(exitFile);
  // The code starts after the five characters of "EXIT=", so "EXIT=3" gives 3. Without that prefix
  // exitCode stays -1 although `ended` is true.
  if (exitText.rfind("EXIT=", 0) == 0) result.exitCode = std::atoi(exitText.c_str() + 5);
  result.stty = ReadFile(directory + "/stty.txt");
  result.stderrText = ReadFile(directory + "/stderr.txt");
  return result;
}

}  // namespace termtest
