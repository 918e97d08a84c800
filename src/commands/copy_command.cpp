// The copy: a filed estimate filed again under a new name, as a template
// for a similar job, and priced again from today's rate card when asked.
#include <string>
#include <vector>

#include "commands/command_outcome_internal.h"
#include "console/console.h"
#include "console/text.h"
#include "estimate/pricing.h"
#include "estimate/record.h"
#include "ratecard/card_file.h"
#include "real6/real6.h"

namespace commands {
namespace {

using estimate::EstimateRecord;

// A filed name (code page 437) in a message; its glyphs are all printable.
std::string Shown(const std::string& cp437) { return "'" + console::Cp437ToUtf8(cp437) + "'"; }
// A name from the command line in a message.
std::string ShownArgument(std::string_view utf8) { return "'" + console::MessageText(utf8) + "'"; }

// The key a name from the command line would be filed under, as the
// project name screen takes a typed line (code page 437, upper case);
// false when the name could not be typed there at all (a character the code
// page lacks, or a line longer than a key).
bool KeyOf(std::string_view utf8, std::string& key) {
  std::string bad;
  if (!console::Utf8ToCp437(utf8, key, bad) || key.size() > static_cast<size_t>(estimate::kProjectNameLength))
    return false;
  key = console::UpperCaseText(key);
  return true;
}

// The new name of a copy as the project name screen would take it, or ""
// and why not: only characters that can be typed there (code page 437
// from 32 to 126 and from 128 up; no control code), not empty or blank, and
// whole, since a name cut to a key's 80 characters would be one the
// operator never gave.
std::string NewProjectName(std::string_view utf8, std::string& why) {
  const std::string given = ShownArgument(utf8);
  std::string name, bad;
  if (!console::Utf8ToCp437(utf8, name, bad)) {
    why = "The new name " + given + " holds " + ShownArgument(bad) + ", which code page 437 lacks";
    return "";
  }
  for (char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) {
      why = "The new name " + given + " holds a control character, which the project name screen cannot take";
      return "";
    }
  }
  // Byte 255 is the no-break space: it shows as a blank too.
  if (name.find_first_not_of(" \xFF") == std::string::npos) {
    why = name.empty() ? "The new name is empty" : "The new name is blank";
    return "";
  }
  if (name.size() > static_cast<size_t>(estimate::kProjectNameLength)) {
    why = "The new name has " + std::to_string(name.size()) + " characters; a project name has at most " +
          std::to_string(estimate::kProjectNameLength);
    return "";
  }
  return console::UpperCaseText(name);
}

// The rate group whose current rates the filed lines carry: the one that
// matches them at the most slots where the card's groups differ. 0 when no
// group matches at any such slot, or two match equally often (after a
// change of every rate, say): the caller must then be told the group.
int FiledRateGroup(const EstimateRecord& e, const ratecard::RateCard& card) {
  int matches[ratecard::kGroups] = {};
  for (int k = 0; k < ratecard::kSlots; ++k) {
    const real6::Real6* rates[ratecard::kGroups] = {&card.GroupRate[0][k], &card.GroupRate[1][k], &card.GroupRate[2][k]};
    if (real6::Compare(*rates[0], *rates[1]) == 0 && real6::Compare(*rates[1], *rates[2]) == 0) continue;
    for (int g = 0; g < ratecard::kGroups; ++g)
      if (real6::Compare(e.LineRate[k], *rates[g]) == 0) ++matches[g];
  }
  int best = 0;
  for (int g = 1; g < ratecard::kGroups; ++g)
    if (matches[g] > matches[best]) best = g;
  for (int g = 0; g < ratecard::kGroups; ++g)
    if (g != best && matches[g] == matches[best]) return 0;
  return matches[best] > 0 ? best + 1 : 0;
}

struct Repriced {
  int pricedLines = 0;         // with anything entered, among the lines re-priced
  std::vector<int> keptLines;  // with anything entered, in slots the card leaves free: kept as filed
};

bool Entered(const EstimateRecord& e, int line) {
  return !real6::IsZero(e.LineUnits[line - 1]) || !real6::IsZero(e.LineNumber[line - 1]) ||
         !real6::IsZero(e.LineAmount[line - 1]);
}

// Re-prices the estimate as a revision through every category screen would:
// each line the card names takes the group's current rate and its amount
// anew, the category totals and the estimated total are summed again. A
// line in a slot the card leaves free cannot be reached on the screens, so
// it keeps its filed rate and amount (and counts in its category's total,
// as it does there). The miscellaneous items are not priced from the card.
Repriced Reprice(EstimateRecord& e, const ratecard::RateCard& card, int group) {
  Repriced result;
  for (int i = 1; i <= estimate::kLines; ++i) {
    if (card.ItemName[i - 1].empty()) {
      if (Entered(e, i)) result.keptLines.push_back(i);
      continue;
    }
    if (Entered(e, i)) ++result.pricedLines;
    e.LineRate[i - 1] = card.GroupRate[group - 1][i - 1];
    e.LineAmount[i - 1] = estimate::PricedAmount(e, i);
  }
  for (ratecard::Category category : ratecard::kAllCategories)
    e.CategoryTotal[ratecard::IndexOf(category)] = estimate::CategoryTotalOf(e, category);
  e.EstimateTotal = estimate::EstimateTotalOf(e);
  return result;
}

// What a re-priced copy says after "copied 'A' to 'B'".
std::string RepricedText(const Repriced& repriced, int group, bool groupFound, const ratecard::RateCard& card,
                         real6::Real6 filedTotal, real6::Real6 total) {
  std::string date = card.RateDate;
  if (!date.empty() && date.front() == ' ') date.erase(0, 1);
  std::string text = ", re-priced from the rate card of " + console::MessageText(console::Cp437ToUtf8(date), 30) +
                     " in rate group " +
                     std::to_string(group) + (groupFound ? " (the group its filed rates match)" : "") + ": " +
                     Counted(repriced.pricedLines, "priced line") + ", total " + real6::FormatReal6(total, 0, 2) + " (was " +
                     real6::FormatReal6(filedTotal, 0, 2) + ")";
  if (!repriced.keptLines.empty()) {
    std::string lines;
    for (int line : repriced.keptLines) lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    text += "; " + std::string(repriced.keptLines.size() == 1 ? "line " : "lines ") + lines +
            " kept at the filed rate: the rate card names no item there";
  }
  return text;
}

}  // namespace

CommandOutcome CopyCommand(std::string_view source, std::string_view newName, const std::string& dateText,
                           const CopyPricing& pricing) {
  std::string why;
  const std::string to = NewProjectName(newName, why);
  if (to.empty()) return Failed(kExitFailed, why + "; nothing was filed.");
  if (pricing.group < 0 || pricing.group > ratecard::kGroups)
    return Failed(kExitFailed, "There is no rate group " + std::to_string(pricing.group) + "; nothing was filed.");
  std::string from;
  const bool sourceTypable = KeyOf(source, from);
  TakenSet taken;
  CommandOutcome outcome;
  // Taken as for one estimate: after a clean close the copy reads its
  // source and files the new one, and checks nothing else.
  if (!TakeConsistentSet(SetAccess::Exclusive, taken, outcome, Reads::OneEstimate)) return outcome;
  auto refuse = [](const std::string& line) {
    filing::CloseEstimateSet();
    return Failed(kExitFailed, line);
  };
  ratecard::RateCard card;
  if (pricing.reprice) {
    if (std::string bad = ratecard::ReadCardFile(card); !bad.empty())
      return refuse(RateCardNamed() + " cannot be used: " + bad + " Nothing was filed.");
  }
  if (std::string bad = OpenTakenEstimates(SetAccess::Exclusive); !bad.empty()) return refuse(bad);
  // Changes the log held that could not be played are said; the copy goes on.
  if (!taken.logNotice.empty()) outcome.errors.push_back(taken.logNotice + ".");
  EstimateRecord e;
  if (!sourceTypable || !ReadFiledEstimate(from, e))
    return refuse("No estimate is filed as " + ShownArgument(console::UpperCaseText(source)) + "; nothing was filed.");

  std::string said;
  if (pricing.reprice) {
    int group = pricing.group != 0 ? pricing.group : FiledRateGroup(e, card);
    if (group == 0)
      return refuse("Cannot tell which rate group " + Shown(from) +
                    " was priced in: its filed rates match no group of the rate card better than another. "
                    "Give it with --group=1, 2 or 3; nothing was filed.");
    const real6::Real6 filedTotal = e.EstimateTotal;
    const Repriced repriced = Reprice(e, card, group);
    said = RepricedText(repriced, group, pricing.group == 0, card, filedTotal, e.EstimateTotal);
  }
  // A fresh text, so that no byte of the source's name stays behind the new one.
  e.ProjectName = {};
  e.ProjectName.set(to);
  e.EstimateDate.set(dateText);
  if (FileNewEstimate(e)) {
    outcome.output = "copied " + Shown(from) + " to " + Shown(to) + said + "\n";
    outcome.made = true;
  } else
    outcome = Failed(kExitFailed, "An estimate is already filed as " + Shown(to) + "; nothing was filed.");
  filing::CloseEstimateSet();
  return outcome;
}

}  // namespace commands
