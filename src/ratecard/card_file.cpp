// CQ-RATES.DAT: reading it into the card, and replacing it from the card,
// or through the installed card source.
#include "ratecard/rate_file_internal.h"
#include "ratecard/card_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "os/files.h"
#include "ratecard/card_source.h"

namespace ratecard {
namespace {

// Written first, then renamed over the card, so that a failure or a kill
// while writing leaves the old card whole.
constexpr const char* kTemporaryFile = "CQ-RATES.TMP";

CardSource Source;

// Lines end at LF, with the CR before it dropped; text after the last line
// end is one more line.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

CardProblem ParseRateFile(std::string_view bytes, RateCard& card) {
  CardProblem problem;
  std::vector<std::string_view> lines = SplitLines(bytes);
  if (lines.size() < static_cast<size_t>(kRateFileLines)) {
    problem.kind = CardProblem::Kind::TooShort;
    problem.line = static_cast<int>(lines.size());
    return problem;
  }
  RateCard read;
  for (int k = 0; k < kSlots; ++k) {
    std::string_view name = lines[4 * k];
    read.ItemName[k] = std::string(name.substr(0, kItemNameLength));
    for (int g = 0; g < kGroups; ++g) {
      int line = 4 * k + 1 + g;  // 0-based
      if (!real6::ParseFirstWord(lines[line], read.GroupRate[g][k])) {
        problem.kind = CardProblem::Kind::NotARate;
        problem.line = line + 1;
        return problem;
      }
    }
  }
  std::string_view date = lines[kRateFileLines - 1];
  read.RateDate = std::string(date.substr(0, 255));
  card = std::move(read);
  return problem;
}

}  // namespace

CardProblem ReadRateFile(RateCard& card) {
  CardProblem problem;
  std::string bytes;
  const int error = Source.Read != nullptr ? Source.Read(bytes, problem.why) : ReadRateFileBytes(bytes);
  // A source's own answers (refused, unreachable) come with their reason;
  // only an errno is the file's.
  if (error < 0) {
    problem.kind = CardProblem::Kind::Refused;
    return problem;
  }
  if (error != 0) {
    problem.kind = error == ENOENT || error == ENOTDIR ? CardProblem::Kind::Missing
                                                       : CardProblem::Kind::Unreadable;
    problem.error = error;
    return problem;
  }
  return ParseRateFile(bytes, card);
}

std::string DescribeProblem(const CardProblem& problem) {
  switch (problem.kind) {
    case CardProblem::Kind::None: return "";
    case CardProblem::Kind::Missing: return Source.Name != nullptr ? "there is none yet." : "the file is missing.";
    case CardProblem::Kind::Unreadable:
      return std::string("the file cannot be read (") + std::strerror(problem.error) + ").";
    case CardProblem::Kind::TooShort:
      if (problem.line == 0) return "the file is empty.";
      if (problem.line == 1) return "the file has only 1 line.";
      return "the file has only " + std::to_string(problem.line) + " lines.";
    case CardProblem::Kind::NotARate: return "line " + std::to_string(problem.line) + " is not a rate.";
    case CardProblem::Kind::Refused: return problem.why;
  }
  return "";
}

int ReplaceRateFile(std::string_view bytes, std::string& why) {
  if (Source.Write != nullptr) return Source.Write(bytes, why);
  return ReplaceRateFileBytes(bytes);
}

int ReadRateFileBytes(std::string& bytes) { return os::ReadWholeFile(kRateFile, bytes); }

int ReplaceRateFileBytes(std::string_view bytes) { return os::ReplaceFile(kRateFile, kTemporaryFile, bytes); }

void InstallCardSource(const CardSource& source) { Source = source; }

std::string ReadCardFile(RateCard& card) { return DescribeProblem(ReadRateFile(card)); }

std::string ReadCardBytes(std::string_view bytes, RateCard& card) { return DescribeProblem(ParseRateFile(bytes, card)); }

int WriteCardFile(const RateCard& card, std::string_view dateText, std::string& why) {
  return ReplaceRateFile(RateFileBytes(card, dateText), why);
}

std::string RateText(Real6 rate) { return real6::FormatReal6(rate, 6, 2); }

std::string RateFileBytes(const RateCard& card, std::string_view dateText) {
  std::string bytes;
  for (int k = 0; k < kSlots; ++k) {
    bytes += card.ItemName[k];
    bytes += "\r\n";
    for (int g = 0; g < kGroups; ++g) {
      bytes += RateText(card.GroupRate[g][k]);
      bytes += "\r\n";
    }
  }
  bytes += ' ';
  bytes += dateText;
  bytes += "\r\n";
  return bytes;
}

std::string CardTitle() { return Source.Name != nullptr ? Source.Name : std::string("The rate card file ") + kRateFile; }

const CardSource& InstalledCardSource() { return Source; }

}  // namespace ratecard
