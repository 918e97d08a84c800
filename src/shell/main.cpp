// Cinquote: prices video and television production jobs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <exception>
#include <memory>

#include "console/console.h"
#include "console/terminal.h"
#include "book/book.h"
#include "book/postgres/postgres_book.h"
#include "commands/commands.h"
#include "os/end_request.h"
#include "printing/office_settings.h"
#include "shell/command_line.h"
#include "shell/shell.h"

namespace {

// A standard stream the caller closed is held by /dev/null, open for reading
// only: no file the program opens can take its number (and have a report or
// a message written into it), and a write to it still fails, so that a
// report that cannot be written is said as such.
void HoldClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", O_RDONLY | O_NOCTTY);
    if (held >= 0 && held != fd) close(held);
  }
}

int RunCinquote(int argc, char* argv[]) {
  HoldClosedStandardStreams();
  const shell::ParsedCommandLine parsed = shell::ParseCommandLine(argc, argv);
  shell::CommandLine line = parsed.line;
  if (!parsed.misuse.empty()) {
    std::fprintf(stderr, "cinquote: %s\n", parsed.misuse.c_str());
    return shell::kExitMisuse;
  }
  if (line.action == shell::Action::Help || line.action == shell::Action::Version) {
    std::fputs((line.action == shell::Action::Help ? shell::HelpText() : shell::VersionText()).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::string bookError;
  if (!shell::ChooseBook(line, std::getenv(shell::kBookVariable), bookError)) {
    std::fprintf(stderr, "cinquote: %s\n", bookError.c_str());
    return shell::kExitMisuse;
  }
  // Every file the program touches, the printer file included, is named
  // relative to the current folder.
  if (!line.directory.empty() && chdir(line.directory.c_str()) != 0) {
    const int error = errno;
    std::fprintf(stderr, "cinquote: cannot work in '%s': %s\n", console::MessageText(line.directory, 200).c_str(),
                 std::strerror(error));
    return shell::kExitMisuse;
  }
  // The screens and the quote command print.
  if (line.action == shell::Action::Screens || line.action == shell::Action::Quote) {
    std::string printerError;
    if (!shell::ChoosePrinter(line.printer, std::getenv(shell::kPrinterVariable), printerError)) {
      std::fprintf(stderr, "cinquote: %s\n", printerError.c_str());
      return shell::kExitMisuse;
    }
    shell::ChoosePaper(line.paper);
  }
  if (line.action != shell::Action::Screens) {
    // A write past the file-size limit fails with EFBIG and is reported like
    // any failed write, rather than killing the command half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGHUP, SIGTERM, SIGINT: what the command made for itself removed,
    // then the end the signal gives (os/end_request.h).
    os::EndCommandOnSignals();
    return shell::RunCommand(line);
  }
  // The office's date order and sign for the screens; a settings file that
  // cannot be used keeps them from starting, so that no date is typed in an
  // order the office did not choose.
  printing::OfficeSettings settings;
  if (std::string why = commands::ReadOfficeSettings(settings); !why.empty()) {
    std::fprintf(stderr, "cinquote: %s; mend it or remove it, and start again.\n",
                 console::MessageText(why, 400).c_str());
    return commands::kExitFailed;
  }
  shell::UseScreenChoices(printing::ScreenChoicesOf(settings));
  // The screens work on the book on a server when one is chosen; the
  // printer, LPT1.PRN, CQSTORE.ERR and the settings stay in the folder.
  std::unique_ptr<book::Book> book;
  if (!line.book.empty()) {
    book = book::NewPostgresBook(line.book);
    book::InstallBook(book.get());
  }
  return console::RunOnTerminal(&shell::RunProgram);
}

}  // namespace

// The last handler: nothing ends in an uncaught exception (an abort, with a
// core and no word why). The screens catch their own and restore the
// terminal first; whatever else escapes (out of memory, a fault of the
// program's own) is said and ends the program with 1.
int main(int argc, char* argv[]) {
  try {
    return RunCinquote(argc, argv);
  } catch (const console::ProgramEnd& end) {
    return end.exitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cinquote: internal error: %s\n", console::MessageText(e.what(), 200).c_str());
  } catch (...) {
    std::fputs("cinquote: internal error: an exception of no known kind\n", stderr);
  }
  return 1;
}
