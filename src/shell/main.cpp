// Cinquote: prices video and television production jobs.
#include <cstdlib>
#include <iostream>

#include "console/terminal.h"
#include "shell/command_line.h"
#include "shell/shell.h"

int main(int argc, char* argv[]) {
  int endNow = shell::PrepareRun(argc, argv, std::getenv(shell::kPrinterVariable), std::cout, std::cerr);
  if (endNow >= 0) return endNow;
  return console::RunOnTerminal(&shell::RunProgram);
}
