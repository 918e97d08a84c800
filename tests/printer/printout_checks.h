// What the printer tests share: the environment changed for one test, the
// text of a PDF read back with pdftotext, a printout cut into the same pages,
// and tools looked for on PATH.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace printertest {

// Sets (or, with null, removes) an environment variable until destroyed.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A page as its text reads: the lines that hold something, every run of
// blanks one space, none at either end. pdftotext gives no more than this.
using PageText = std::vector<std::string>;

// The pages of a printout (code page 437 bytes), one per form feed.
std::vector<PageText> PrintoutPages(const std::string& bytes);
// The pages of a PDF as pdftotext reads them; empty when it cannot.
std::vector<PageText> PdfPages(const std::string& path);

// A printout (code page 437 bytes, CR LF line ends) as a spooler or a
// pipeline is to get it: UTF-8, LF line ends, nothing after the last form
// feed when only line ends follow it.
std::string Utf8Text(const std::string& bytes);

// What pdfinfo says of a PDF, field by field ("Pages", "Title", "Page size"
// with -f 1 -l N: "Page    1 size" ...); empty when it cannot read it.
std::map<std::string, std::string> PdfInfo(const std::string& path);

// The programs of the list that are not on PATH, joined with ", ".
std::string Missing(const std::vector<std::string>& programs);

// A folder in which no file can be made, by anyone (root included): a
// folder of mode 555 in `scratch` for an ordinary user, /sys for root.
std::string UnwritableFolder(const std::string& scratch);
// The system's text for what goes wrong when a file is made at the path.
std::string CreateError(const std::string& path);

}  // namespace printertest
