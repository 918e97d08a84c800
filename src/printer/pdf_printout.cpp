// A printout as a PDF: each page of the printout drawn by pango-view (Pango's
// own renderer, which writes PDF through cairo with the fonts embedded and a
// Unicode map, so the text reads back as it was printed), the pages joined by
// pdfunite (poppler). Both are looked for when a PDF is made; the program
// does not link them.
//
// Pages are those of a line printer: a form feed starts the next one, and the
// line end right after it ends the form feed's own line, not a line of the
// page; a page that reaches 66 lines goes on on the next. Every page is 66
// lines high, in a monospaced font, the code page 437 characters drawn as
// their Unicode glyphs, and as wide as the longest line of the printout (80
// columns at least): no line is folded or cut.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "console/console.h"
#include "os/files.h"
#include "printer/printer_handover_internal.h"
#include "os/spawn.h"

namespace printer {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kLinesPerPage = 66;
constexpr size_t kMinimumColumns = 80;
// Monospaced at 10 points (about 12 characters per inch, 6 lines per inch),
// with a half-inch margin.
constexpr const char* kFont = "--font=DejaVu Sans Mono,Monospace 10";
constexpr const char* kMargin = "--margin=36";

using Page = std::vector<std::string>;  // lines of code page 437

struct Tool {
  const char* program;
  const char* package;  // the Debian package that has it
};
constexpr Tool kRenderer{"pango-view", "pango1.0-tools"};
constexpr Tool kJoiner{"pdfunite", "poppler-utils"};

std::vector<Page> SplitPages(std::string_view bytes) {
  std::vector<Page> pages;
  Page page;
  std::string line;
  bool afterFormFeed = false;
  auto endLine = [&] {
    if (page.size() == kLinesPerPage) {
      pages.push_back(std::move(page));
      page.clear();
    }
    page.push_back(std::move(line));
    line.clear();
  };
  for (char c : bytes) {
    if (c == '\r') continue;
    if (c == '\n') {
      if (!(afterFormFeed && line.empty())) endLine();
      afterFormFeed = false;
    } else if (c == '\f') {
      if (!line.empty()) endLine();
      pages.push_back(std::move(page));
      page.clear();
      afterFormFeed = true;
    } else {
      line += c;
      afterFormFeed = false;
    }
  }
  if (!line.empty()) endLine();
  if (!page.empty() || pages.empty()) pages.push_back(std::move(page));
  return pages;
}

// The page as pango-view reads it: UTF-8, every line padded to the page's
// width and the page to its 66 lines, so that all pages come out the same
// size and every line the same height.
std::string PageText(const Page& page, size_t columns) {
  std::string text;
  for (size_t i = 0; i < kLinesPerPage; ++i) {
    std::string line = i < page.size() ? page[i] : "";
    line.resize(std::max(columns, line.size()), ' ');
    if (i > 0) text += '\n';
    text += console::Cp437ToUtf8(line);
  }
  return text;
}

std::string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

std::string MissingTools(std::string& renderer, std::string& joiner) {
  renderer = FindOnPath(kRenderer.program);
  joiner = FindOnPath(kJoiner.program);
  if (!renderer.empty() && !joiner.empty()) return "";
  if (renderer.empty() && joiner.empty())
    return std::string(kRenderer.program) + " and " + kJoiner.program + " not found; install " + kRenderer.package +
           " and " + kJoiner.package;
  const Tool& missing = renderer.empty() ? kRenderer : kJoiner;
  return std::string(missing.program) + " not found; install the Debian package " + missing.package;
}

std::string Run(std::vector<std::string> argv, Clock::time_point deadline) {
  os::ChildRun run{std::move(argv), {}, {}, deadline};
  return os::ChildFailure(run, os::RunChild(run), HandOverTimeLimit());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

bool NonEmptyFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Forces a file to the disk; errno when it fails, else 0.
int Flush(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

// A folder of our own for the pages, removed with them.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/cinquote-pdf-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// Draws each page into the scratch folder and joins them into `joined`.
std::string MakePdf(const std::vector<Page>& pages, size_t columns, const std::string& renderer,
                    const std::string& joiner, const std::string& joined, Clock::time_point deadline) {
  ScratchFolder scratch;
  if (scratch.path.empty()) return std::string("no scratch folder: ") + std::strerror(errno);
  std::vector<std::string> join = {joiner};
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string base = scratch.path + "/page-" + std::to_string(i + 1);
    if (!WriteFile(base + ".txt", PageText(pages[i], columns))) return "cannot write " + base + ".txt";
    std::string failure = Run({renderer, "-q", kFont, kMargin, "-o", base + ".pdf", base + ".txt"}, deadline);
    if (!failure.empty()) return failure;
    if (!NonEmptyFile(base + ".pdf")) return std::string(kRenderer.program) + " made no PDF";
    join.push_back(base + ".pdf");
  }
  join.push_back(joined);
  std::string failure = Run(std::move(join), deadline);
  if (failure.empty() && !NonEmptyFile(joined)) failure = std::string(kJoiner.program) + " made no PDF";
  return failure;
}

}  // namespace

std::string WritePdfPrintout(const std::string& pathPattern, const PrintJob& job) {
  std::string renderer, joiner;
  std::string missing = MissingTools(renderer, joiner);
  if (!missing.empty()) return missing;
  const auto deadline = Clock::now() + HandOverTimeLimit();
  const std::string path = PdfPath(pathPattern, job.title);
  const std::vector<Page> pages = SplitPages(job.bytes);
  const size_t columns = std::max(kMinimumColumns, LongestLine(job.bytes));

  // Made beside the target and renamed over it: the file at `path` is always
  // a whole PDF, the earlier one until the new one is complete.
  std::string partial = path + ".XXXXXX";
  int fd = ::mkstemp(partial.data());
  if (fd < 0) return std::strerror(errno);
  // The mode any new file gets, not the private one of a temporary file.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  std::string failure = MakePdf(pages, columns, renderer, joiner, partial, deadline);
  int error = 0;
  if (failure.empty()) error = Flush(partial, O_RDONLY);
  if (failure.empty() && error == 0) error = os::RenameDurably(partial.c_str(), path.c_str());
  if (failure.empty() && error != 0) failure = std::strerror(error);
  if (!failure.empty()) ::unlink(partial.c_str());
  return failure;
}

}  // namespace printer
