/*
 * Prepares the place a benchmark runs in and clears it away afterwards. EnterRunFolder reads the
 * options, resolves the parent folder, checks its file system, and only then makes a fresh folder
 * and changes into it, so a refusal for tmpfs or ramfs leaves nothing behind. NameFileSystem fills
 * in the details for the printed line. The RunFolder returned must be handed to RemoveRunFolder at
 * the end, which relies on its path and keep flag.
 */
#include "run_folder.h"

#include <getopt.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
  std::exit(2);
}

// The mount table's entry for the file system that holds `folder`: the one
// with the folder's device whose mount point is the longest prefix of it.
void NameFileSystem(RunFolder& run) {
  struct stat st {};
  if (stat(run.path.c_str(), &st) != 0) return;
  // Written as major:minor, such as 8:1, to match the third field of a mountinfo line.
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  size_t best = 0;
  while (std::getline(table, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, numbers, root, mountPoint, word;
    fields >> id >> parent >> numbers >> root >> mountPoint;
    if (numbers != device) continue;
    // The number of optional fields varies, so words are skipped up to the lone dash; the type and
    // source follow it.
    while (fields >> word && word != "-") {
    }
    std::string type, source;
    fields >> type >> source;
    const bool prefix = run.path.compare(0, mountPoint.size(), mountPoint) == 0;
    // The first entry with the right device is taken even if its mount point is no prefix, so that
    // there is something to name. A longer prefix then replaces it: for /mnt/a/x, the entry /mnt
    // sets best to 4 and /mnt/a, with 6, wins over it.
    if (run.fileSystem.empty() || (prefix && mountPoint.size() > best)) {
      run.fileSystem = type;
      run.source = source;
      run.mountPoint = mountPoint;
      if (prefix) best = mountPoint.size();
    }
  }
}

}  // namespace

RunFolder EnterRunFolder(int argc, char* argv[], const char* usage) {
  std::string parent;
  bool keep = false;
  const struct option options[] = {{"dir", required_argument, nullptr, 'd'},
                                   {"keep", no_argument, nullptr, 'k'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
    if (c == 'd') {
      parent = optarg;
    } else if (c == 'k') {
      keep = true;
    } else if (c == 'h') {
      std::printf("%s", usage);
      std::exit(0);
    } else {
      std::fprintf(stderr, "%s", usage);
      std::exit(2);
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "%s", usage);
    std::exit(2);
  }
  std::error_code error;
  if (parent.empty()) parent = std::filesystem::temp_directory_path(error).string();
  // Resolves symbolic links and relative parts, so that the path can be compared with the mount
  // points in the table. A parent that does not exist is an error here.
  const std::filesystem::path base = std::filesystem::canonical(parent, error);
  if (error) Refuse("Cannot use the folder " + parent + ": " + error.message());

  // A file system in memory answers a flush at once.
  struct statfs fs {};
  if (statfs(base.c_str(), &fs) != 0) Refuse("Cannot read the file system of " + base.string() + ": " + std::strerror(errno));
  if (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)
    Refuse(base.string() + " is on a file system in memory (tmpfs or ramfs), where a flush costs nothing; give "
           "a folder on a disk with --dir=DIR");

  std::string pattern = (base / "cinquote-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so pattern holds the real path from here
  // on.
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0)
    Refuse("Cannot make a folder in " + base.string() + ": " + std::strerror(errno));
  RunFolder run;
  run.path = pattern;
  run.keep = keep;
  NameFileSystem(run);
  // Without a matching mount entry the type number from statfs stands in for the name, in
  // hexadecimal.
  if (run.fileSystem.empty()) {
    char type[32];
    std::snprintf(type, sizeof type, "type 0x%lx", static_cast<unsigned long>(fs.f_type));
    run.fileSystem = type;
  }
  // Line buffering makes each result appear at once even when the output goes to a pipe or a file.
  // It has to be set before the first output to the stream.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("folder %s on %s (%s, mounted at %s)\n", run.path.c_str(), run.fileSystem.c_str(),
              run.source.empty() ? "?" : run.source.c_str(), run.mountPoint.empty() ? "?" : run.mountPoint.c_str());
  return run;
}

void RemoveRunFolder(const RunFolder& folder) {
  std::error_code error;
  // Steps out first, so that the process does not sit in a folder that is being removed. Errors
  // are ignored here and in the removal.
  std::filesystem::current_path("/", error);
  if (folder.keep)
    std::printf("kept %s\n", folder.path.c_str());
  else
    std::filesystem::remove_all(folder.path, error);
}
