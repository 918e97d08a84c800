/*
 * Gives a process its own directory and then reads and writes whole files there by relative name,
 * so EnterScratchDirectory has to run before the file helpers. The process id in the directory's
 * name lets a later start tell abandoned directories from those in use. Fail aborts, which skips
 * the exit handler, so its directory waits for that later start.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fuzzsupport {
namespace {

std::string scratch;

void RemoveScratch() {
  std::error_code ignored;
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

// A process that crashed (the fuzzer's way of reporting) leaves its
// directory behind; the next one removes those whose process is gone.
void RemoveStaleScratch(const std::string& base) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
    const std::string name = entry.path().filename().string();
    int pid = 0;
    // "cinquote-fuzz-412-aB3xYz" yields 412, kept while /proc/412 exists; a name without a number
    // there is skipped.
    if (std::sscanf(name.c_str(), "cinquote-fuzz-%d-", &pid) != 1 || pid <= 0) continue;
    if (!std::filesystem::exists("/proc/" + std::to_string(pid), error))
      std::filesystem::remove_all(entry.path(), error);
  }
}

}  // namespace

void EnterScratchDirectory() {
  for (const std::string& base : {std::string("/dev/shm"), std::filesystem::temp_directory_path().string()}) {
    RemoveStaleScratch(base);
    std::string pattern = base + "/cinquote-fuzz-" + std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) continue;
    if (chdir(pattern.c_str()) != 0) break;
    scratch = pattern;
    // Registered after scratch was constructed, so the handler runs before that string is
    // destroyed.
    std::atexit(&RemoveScratch);
    return;
  }
  std::perror("cinquote fuzz: scratch directory");
  std::abort();
}

void PutFile(const char* name, std::string_view bytes, bool present) {
  if (!present) {
    RemoveFile(name);
    return;
  }
  // Empty bytes still create a zero-length file, distinct from an absent one.
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("the scratch file can be written", name);
}

std::string FileBytes(const char* name, bool* present) {
  std::ifstream in(name, std::ios::binary);
  if (present != nullptr) *present = static_cast<bool>(in);
  std::ostringstream out;
  // An empty file sets failbit on out here, but str() still returns an empty string.
  if (in) out << in.rdbuf();
  return out.str();
}

void RemoveFile(const char* name) { std::remove(name); }

void Fail(const char* invariant, std::string_view detail) {
  std::fprintf(stderr, "\n*** invariant broken: %s\n*** %.*s\n", invariant, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

}  // namespace fuzzsupport
