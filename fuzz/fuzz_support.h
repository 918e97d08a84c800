// What the fuzz targets share: a scratch directory as the current directory
// for the targets whose reader works on the program's files, whole files in
// and out, and the check that turns a broken invariant into a crash the
// fuzzer keeps.
#pragma once

#include <string>
#include <string_view>

namespace fuzzsupport {

// Makes a fresh directory of this process (in /dev/shm when there is one,
// so that the many small writes and flushes cost nothing) and makes it the
// current directory; it is removed when the process ends.
void EnterScratchDirectory();

// Writes the bytes as the whole file, or removes the file when `present`
// is false.
void PutFile(const char* name, std::string_view bytes, bool present = true);
// The whole file; `present` tells whether it was there.
std::string FileBytes(const char* name, bool* present = nullptr);
void RemoveFile(const char* name);

// Prints the invariant and what it was about, and aborts: libFuzzer then
// saves the input that broke it.
[[noreturn]] void Fail(const char* invariant, std::string_view detail);

}  // namespace fuzzsupport

#define FUZZ_CHECK(condition, detail)                                   \
  do {                                                                  \
    if (!(condition)) ::fuzzsupport::Fail(#condition, (detail));        \
  } while (0)
