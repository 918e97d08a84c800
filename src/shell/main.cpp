// Cinquote: prices video and television production jobs.
#include "console/terminal.h"
#include "shell/shell.h"

int main() { return console::RunOnTerminal(&shell::RunProgram); }
