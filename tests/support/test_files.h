// Files around a test: a fresh temporary directory as the current
// directory, and the checked-in data of tests/data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// A small tmpfs (1 MB) mounted at `path` (made when missing) for the test:
// a disk that can be filled. Needs root; unmounted (lazily, should anything
// still hold it) at the end.
class SmallDisk {
 public:
  explicit SmallDisk(std::string path);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

// Writes `name` page by page until the file system of the current folder
// takes no more: "" when it then has no block left, else what went wrong.
std::string FillDisk(const char* name);

// Reads a file of tests/data.
std::string ReadTestData(std::string_view name);

// The pieces of a text between separators ("\r\n" for the program's files);
// a separator at the very end makes no empty last piece.
std::vector<std::string> SplitLines(const std::string& text, std::string_view separator);

}  // namespace testsupport
