/*
 * Brings a PDF and a raw printout to one form, pages of lines with their blanks evened out, so
 * that a test can compare the two with plain equality. PrintoutPages decodes the bytes itself and
 * PdfPages lets pdftotext write a text file; both then hand UTF-8 text to Pages, which does the
 * cutting. The other helpers support such tests: they look for programs, change the environment
 * for a scope, or find out which error text a path gives. Outside programs run through
 * os::RunChild, each with a deadline.
 */
#include "printout_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "os/spawn.h"

namespace printertest {
namespace {

// There is one page from the start, so even empty text gives one empty page. For example "a
// b\n\n\fc\f" gives {"a b"} and {"c"}: the empty line is dropped, and so is the page opened by the
// last form feed. An empty page in the middle stays, so a blank sheet shows up as a difference.
std::vector<PageText> Pages(const std::string& text) {
  std::vector<PageText> pages(1);
  std::string line;
  auto endLine = [&] {
    std::string collapsed;
    for (char c : line) {
      bool blank = c == ' ' || c == '\t' || c == '\r';
      if (!blank) collapsed += c;
      else if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
    }
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    if (!collapsed.empty()) pages.back().push_back(collapsed);
    line.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      endLine();
    } else if (c == '\f') {
      endLine();
      pages.emplace_back();
    } else {
      line += c;
    }
  }
  // The last line may have no line end, and would be lost without this call.
  endLine();
  // What follows the last form feed is a page only when it holds something.
  if (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  return pages;
}

}  // namespace

ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name) {
  // The old value is copied before setenv or unsetenv can invalidate the pointer. An empty value
  // is saved as such, so the destructor can tell it from a variable that was not set.
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedVariable::~ScopedVariable() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::vector<PageText> PrintoutPages(const std::string& bytes) {
  std::string text;
  // Line ends and form feeds bypass the conversion because Pages looks for them as control
  // characters.
  for (char c : bytes) text += c == '\r' || c == '\n' || c == '\f' ? std::string(1, c) : console::Cp437ToUtf8({&c, 1});
  return Pages(text);
}

std::string Utf8Text(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // Only a CR directly before LF is dropped; a lone one goes through the conversion like other
    // bytes.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += c == '\n' || c == '\f' ? std::string(1, c) : console::Cp437ToUtf8({&c, 1});
  }
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\f\n") text.pop_back();
  return text;
}

std::vector<PageText> PdfPages(const std::string& path) {
  // Into a file: a child's standard output is kept only in part.
  const std::string textFile = path + ".txt";
  os::ChildRun run{{"pdftotext", "-layout", path, textFile}, {}, {},
                        std::chrono::steady_clock::now() + std::chrono::seconds(60)};
  // Pages gives at least one page, so an empty result means that pdftotext failed, not that the
  // PDF holds no text.
  if (!os::RunChild(run).Succeeded()) return {};
  std::string text;
  if (std::FILE* f = std::fopen(textFile.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  ::unlink(textFile.c_str());
  return Pages(text);
}

std::map<std::string, std::string> PdfInfo(const std::string& path) {
  // Every page's size is listed: -l past the last page gives them all.
  os::ChildRun run{{"pdfinfo", "-isodates", "-f", "1", "-l", "10000", path}, {}, {},
                   std::chrono::steady_clock::now() + std::chrono::seconds(60)};
  os::ChildOutcome outcome = os::RunChild(run);
  std::map<std::string, std::string> fields;
  if (!outcome.Succeeded()) return fields;
  size_t start = 0;
  const std::string& text = outcome.output;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // The first colon divides the line, so "Title:   A: b" gives "Title" the value "A: b". Blanks
    // inside the name stay as pdfinfo prints them.
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value = line.find_first_not_of(' ', colon + 1);
    fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return fields;
}

std::string Missing(const std::vector<std::string>& programs) {
  std::string missing;
  for (const std::string& program : programs) {
    // The name is passed as $0 instead of being pasted into the command, so the shell does not
    // parse it.
    os::ChildRun run{{"/bin/sh", "-c", "command -v \"$0\"", program}, {}, {},
                          std::chrono::steady_clock::now() + std::chrono::seconds(10)};
    if (os::RunChild(run).Succeeded()) continue;
    missing += (missing.empty() ? "" : ", ") + program;
  }
  return missing;
}

std::string UnwritableFolder(const std::string& scratch) {
  // Mode bits do not stop root, hence a file system that takes no new files.
  if (::geteuid() == 0) return "/sys";
  std::string folder = scratch + "/read-only";
  ::mkdir(folder.c_str(), 0555);
  return folder;
}

// A file that opens is removed again, even if it was there before, so the path must not name one
// that is still needed.
std::string CreateError(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return "";
  }
  return std::strerror(errno);
}

}  // namespace printertest
