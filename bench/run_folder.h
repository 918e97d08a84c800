// Where a benchmark runs: a fresh folder inside the one named with --dir
// (the temporary folder without it), refused on a file system that keeps
// files in memory, where a flush costs nothing and every durable figure
// would mean nothing.
#pragma once

#include <string>

struct RunFolder {
  std::string path;        // the fresh folder; the current directory while the benchmark runs
  std::string fileSystem;  // its type, as the mount table names it ("ext4")
  std::string source;      // what is mounted there ("/dev/vda")
  std::string mountPoint;
  bool keep = false;       // --keep: left with its files at the end, for a look at them
};

// Reads the options (--dir=DIR, --keep, --help), makes the folder, enters it and
// prints one line naming it and its file system. Ends the program with
// exit code 2 (after a message on standard error) on a wrong option, a
// folder that cannot be made, or a tmpfs or ramfs.
RunFolder EnterRunFolder(int argc, char* argv[], const char* usage);

// Leaves the folder and removes it with everything in it (unless kept).
void RemoveRunFolder(const RunFolder& folder);
