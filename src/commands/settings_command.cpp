// The office's settings: CQ-SETTINGS.TXT of the data folder, read for the
// commands that quote, report and export and for the screens, shown and
// changed a field at a time by the settings command.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "commands/command_outcome_internal.h"
#include "console/console.h"
#include "os/files.h"
#include "printing/office_settings.h"

namespace commands {
namespace {

using printing::kSettingsFile;

// The file's text, "" where there is none; false with why not when it is
// there but cannot be read (a FIFO, a folder, longer than it may be).
bool ReadSettingsText(std::string& text, bool& present, std::string& why) {
  text.clear();
  struct stat info {};
  present = ::lstat(kSettingsFile, &info) == 0 || errno != ENOENT;
  if (!present) return true;
  why = os::ReadInputFile(kSettingsFile, printing::kSettingsMaxBytes, text);
  return why.empty();
}

std::string CannotUse(const std::string& why) { return std::string(kSettingsFile) + " cannot be used: " + why; }

}  // namespace

std::string ReadOfficeSettings(printing::OfficeSettings& settings, bool* present) {
  settings = printing::OfficeSettings{};
  std::string text, why;
  bool there = false;
  if (!ReadSettingsText(text, there, why)) return CannotUse(why);
  if (present != nullptr) *present = there;
  if (std::string fault = printing::ParseOfficeSettings(text, settings); !fault.empty()) return CannotUse(fault);
  return "";
}

CommandOutcome SettingsCommand(const std::vector<SettingChange>& changes) {
  CommandOutcome outcome;
  if (changes.empty()) {
    printing::OfficeSettings settings;
    bool present = false;
    if (std::string why = ReadOfficeSettings(settings, &present); !why.empty()) return Failed(kExitFailed, why + ".");
    outcome.output = present ? std::string("# The office's settings, from ") + kSettingsFile + "\n"
                             : std::string("# No ") + kSettingsFile + " in the folder: every field has its default\n";
    outcome.output += printing::FormatOfficeSettings(settings);
    if (!settings.currencySign.empty() && printing::ScreenChoicesOf(settings).moneySign == ' ')
      outcome.errors.push_back("note: the screens show no sign in the place of their $: '" +
                               console::MessageText(settings.currencySign) +
                               "' is not one character of code page 437, which they show");
    return outcome;
  }
  // Only a regular file is ever replaced: never a link (nor what it names),
  // a FIFO, a device or a folder standing under the name.
  struct stat info {};
  if (::lstat(kSettingsFile, &info) == 0 && !S_ISREG(info.st_mode))
    return Failed(kExitFailed, std::string("Cannot change ") + kSettingsFile +
                                   ": it is not a regular file, and only one is ever replaced; nothing was changed.");
  std::string text, why;
  bool present = false;
  if (!ReadSettingsText(text, present, why))
    return Failed(kExitFailed, std::string("Cannot read ") + kSettingsFile + ": " + why + "; nothing was changed.");
  std::string said;
  for (const SettingChange& change : changes) {
    if (std::string wrong = printing::SetOfficeSettingLine(text, change.field, change.value); !wrong.empty())
      return Failed(kExitFailed, wrong + "; " + kSettingsFile + " was not changed.");
    std::string field = change.field;
    for (char& c : field) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    said += "set " + field + ": " +
            (change.value.empty() ? "its default" : console::MessageText(change.value, 80)) + "\n";
  }
  printing::OfficeSettings settings;
  if (std::string fault = printing::ParseOfficeSettings(text, settings); !fault.empty())
    return Failed(kExitFailed, std::string(kSettingsFile) + " was not changed, as it would not be usable: " + fault + ".");
  // Beside it, flushed, renamed over it, the folder flushed; never through
  // a link, over a folder or a device.
  if (std::string failed = os::WriteOutputFile(kSettingsFile, text); !failed.empty())
    return Failed(kExitFailed, std::string("Cannot write ") + kSettingsFile + ": " + failed + "; it was not changed.");
  outcome.output = said;
  outcome.made = true;
  return outcome;
}

}  // namespace commands
