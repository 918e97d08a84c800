// What screen-level tests need around the program: a fresh temporary
// directory as the current directory, and a run of the whole program on the
// headless backend.
#pragma once

#include <string>
#include <string_view>

#include "console/headless.h"

namespace testsupport {

// Creates a fresh directory and makes it the current one; on destruction the
// previous current directory is restored and the directory removed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  bool Exists(std::string_view name) const;
  std::string Read(std::string_view name) const;  // whole file, bytes as they are
  void Write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
  std::string previous_;
};

// Reads a file of tests/data.
std::string ReadTestData(std::string_view name);

// Runs the whole program on the backend and gives its exit code. When the
// program waits for a key the script does not hold, the test fails with a
// picture of the screen and -1 is given.
int RunCinquote(console::HeadlessBackend& backend);

}  // namespace testsupport
