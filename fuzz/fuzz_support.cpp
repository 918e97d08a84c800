#include "fuzz_support.h"

#include <sys/stat.h>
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

}  // namespace

void EnterScratchDirectory() {
  struct stat st {};
  std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)
                         ? std::string("/dev/shm")
                         : std::filesystem::temp_directory_path().string();
  std::string pattern = base + "/cinquote-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("cinquote fuzz: scratch directory");
    std::abort();
  }
  scratch = pattern;
  std::atexit(&RemoveScratch);
}

void PutFile(const char* name, std::string_view bytes, bool present) {
  if (!present) {
    RemoveFile(name);
    return;
  }
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("the scratch file can be written", name);
}

std::string FileBytes(const char* name, bool* present) {
  std::ifstream in(name, std::ios::binary);
  if (present != nullptr) *present = static_cast<bool>(in);
  std::ostringstream out;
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
