// A printout as a PDF: each page of the printout drawn by pango-view (Pango's
// own renderer, which writes PDF through cairo with the fonts embedded and a
// Unicode map, so the text reads back as it was printed), the pages joined by
// pdfunite and laid on the paper by pdftocairo (both poppler), which scales
// each page to fit the sheet whole and centres it. All three are looked for
// when a PDF is made; the program does not link them. The document's title,
// creator and date are then added to the file (pdf_info.cpp).
//
// Pages are those of a line printer: a form feed starts the next one, and the
// line end right after it ends the form feed's own line, not a line of the
// page; a page that reaches 66 lines goes on on the next. Every page is 66
// lines high, in a monospaced font, the code page 437 characters drawn as
// their Unicode glyphs (a UTF-8 printout's as they are), and as wide as the longest line of the printout (80
// columns at least): no line is folded or cut, and a wide printout is drawn
// smaller on the same paper.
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
constexpr int kMarginPoints = 36;
constexpr const char* kMargin = "--margin=36";

using Page = std::vector<std::string>;  // lines of the printout's encoding

struct Tool {
  const char* program;
  const char* package;  // the Debian package that has it
};
constexpr Tool kRenderer{"pango-view", "pango1.0-tools"};
constexpr Tool kJoiner{"pdfunite", "poppler-utils"};
constexpr Tool kPaperFitter{"pdftocairo", "poppler-utils"};
constexpr const char* kCreator = "Cinquote";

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

// How many lines a page is drawn with: its 66, or more, blank at the
// bottom, when the printout is so wide that the page would be wider than
// the paper's shape: pdftocairo would turn it on its side, and every sheet
// of every printout stands upright. DejaVu Sans Mono at 10 points: 6.02
// points a character, 11.64 a line; 5% to spare for a fallback font.
size_t LinesDrawn(size_t columns, PaperSize paper) {
  const double heightPerWidth = paper == PaperSize::Letter ? 792.0 / 612.0 : 841.89 / 595.28;
  const double width = static_cast<double>(columns) * 6.02 + 2 * kMarginPoints;
  const double lines = (width * heightPerWidth * 1.05 - 2 * kMarginPoints) / 11.64;
  return std::max(kLinesPerPage, static_cast<size_t>(lines) + 1);
}

// The page as pango-view reads it: UTF-8, every line padded to the page's
// width and the page to its lines, so that all pages come out the same size
// and every line the same height.
std::string PageText(const Page& page, size_t columns, size_t lines, Encoding encoding) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    std::string line = Utf8Line(i < page.size() ? page[i] : "", encoding);
    const size_t length = CharacterCount(line, Encoding::Utf8);
    if (length < columns) line.append(columns - length, ' ');
    if (i > 0) text += '\n';
    text += line;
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

struct Tools {
  std::string renderer, joiner, fitter;
};

// The tools' paths, or "" with `missing` saying which to install.
Tools FindTools(std::string& missing) {
  Tools tools{FindOnPath(kRenderer.program), FindOnPath(kJoiner.program), FindOnPath(kPaperFitter.program)};
  std::string programs, packages;
  for (auto [path, tool] : {std::pair{&tools.renderer, &kRenderer}, std::pair{&tools.joiner, &kJoiner},
                            std::pair{&tools.fitter, &kPaperFitter}}) {
    if (!path->empty()) continue;
    programs += std::string(programs.empty() ? "" : " and ") + tool->program;
    if (packages.find(tool->package) == std::string::npos)
      packages += std::string(packages.empty() ? "" : " and ") + tool->package;
  }
  // "a and b and c" reads as "a, b and c".
  if (size_t first = programs.find(" and "); first != programs.rfind(" and ")) programs.replace(first, 5, ", ");
  if (programs.empty()) return tools;
  missing = programs + " not found; install " +
            (packages.find(" and ") == std::string::npos ? "the Debian package " : "") + packages;
  // The warning's row holds 78 characters.
  if (missing.size() >= 78) missing = "the PDF tools are missing; install " + packages;
  return tools;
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

// A folder of our own for the pages, removed with them.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    std::string pattern = os::TemporaryFolder() + "/cinquote-pdf-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// Draws each page into the scratch folder, joins them and lays them on the
// paper; the PDF's bytes in `pdf`.
std::string MakePdf(const std::vector<Page>& pages, size_t columns, Encoding encoding, const Tools& tools,
                    PaperSize paper, Clock::time_point deadline, std::string& pdf) {
  ScratchFolder scratch;
  if (scratch.path.empty()) return std::string("no scratch folder: ") + std::strerror(errno);
  const std::string joined = scratch.path + "/joined.pdf", fitted = scratch.path + "/fitted.pdf";
  std::vector<std::string> join = {tools.joiner};
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string base = scratch.path + "/page-" + std::to_string(i + 1);
    if (!WriteFile(base + ".txt", PageText(pages[i], columns, LinesDrawn(columns, paper), encoding))) return "cannot write " + base + ".txt";
    std::string failure = Run({tools.renderer, "-q", kFont, kMargin, "-o", base + ".pdf", base + ".txt"}, deadline);
    if (!failure.empty()) return failure;
    if (!NonEmptyFile(base + ".pdf")) return std::string(kRenderer.program) + " made no PDF";
    join.push_back(base + ".pdf");
  }
  join.push_back(joined);
  std::string failure = Run(std::move(join), deadline);
  if (failure.empty() && !NonEmptyFile(joined)) failure = std::string(kJoiner.program) + " made no PDF";
  if (!failure.empty()) return failure;
  failure = Run({tools.fitter, "-pdf", "-paper", paper == PaperSize::Letter ? "letter" : "A4", joined, fitted},
                deadline);
  if (failure.empty() && (!NonEmptyFile(fitted) || os::ReadWholeFile(fitted, pdf) != 0))
    failure = std::string(kPaperFitter.program) + " made no PDF";
  return failure;
}

}  // namespace

std::string WritePdfPrintout(const std::string& pathPattern, const PrintJob& job) {
  std::string missing;
  const Tools tools = FindTools(missing);
  if (!missing.empty()) return missing;
  const auto deadline = Clock::now() + HandOverTimeLimit();
  const std::string path = PdfPath(pathPattern, job.title);
  const std::vector<Page> pages = SplitPages(job.bytes);
  const size_t columns = std::max(kMinimumColumns, LongestLine(job.bytes, job.encoding));

  std::string pdf;
  std::string failure = MakePdf(pages, columns, job.encoding, tools, CurrentPaperSize(), deadline, pdf);
  if (!failure.empty()) return failure;
  if (!AddPdfInfo(pdf, {job.title, kCreator, os::ReadLocalTime()}))
    return std::string(kPaperFitter.program) + " made a PDF without a cross-reference";
  // In place in one step where PATH is a regular file or nothing yet; never
  // over a device, a link or a folder.
  return os::WriteOutputFile(path, pdf, deadline);
}

}  // namespace printer
