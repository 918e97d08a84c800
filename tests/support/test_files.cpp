/*
 * Gives tests a scratch folder, a disk small enough to fill, and byte-for-byte file access.
 * TempDir moves the whole process into its folder, so relative names land there; nested ones must
 * end in reverse order to restore each previous folder. SmallDisk records a failed mount for the
 * caller to check, while TempDir throws.
 */
#include "test_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

SmallDisk::SmallDisk(std::string path) : path_(std::move(path)) {
  std::filesystem::create_directory(path_);
  if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") == 0) mounted_ = true;
  else error_ = std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

std::string FillDisk(const char* name) {
  int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  const std::string page(4096, 'F');
  // A nearly full disk may take part of a page, which still counts as progress; the next write
  // then fails and ends the loop.
  while (write(fd, page.data(), page.size()) > 0) {
  }
  // Saved first because close may overwrite errno.
  const int error = errno;
  close(fd);
  if (error != ENOSPC) return std::strerror(error);
  struct statvfs disk {};
  if (statvfs(".", &disk) != 0) return std::strerror(errno);
  return disk.f_bavail == 0 ? "" : "blocks left after ENOSPC";
}

TempDir::TempDir() {
  char buf[4096];
  previous_ = getcwd(buf, sizeof buf) ? buf : ".";
  std::string pattern = (std::filesystem::temp_directory_path() / "cinquote-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's in pattern's own buffer.
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("cannot make a temporary directory");
  path_ = made;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("cannot enter " + path_);
}

TempDir::~TempDir() {
  if (chdir(previous_.c_str()) != 0) {
    // Nothing sensible to do in a destructor; the next test makes its own directory.
  }
  std::error_code ignored;
  // A test may have made its folder read-only, which would keep remove_all from emptying it.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

bool TempDir::Exists(std::string_view name) const { return std::filesystem::exists(File(name)); }

std::string TempDir::Read(std::string_view name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadTestData(std::string_view name) {
  std::string path = std::string(CINQUOTE_TEST_DATA) + "/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing test data " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> SplitLines(const std::string& text, std::string_view separator) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // With "\r\n", "A\r\nB\r\n" (6 bytes) moves start to 3, then 6, giving "A" and "B". An
    // unterminated last piece puts start past the end, which also stops the loop.
    start = end + separator.size();
  }
  return lines;
}

}  // namespace testsupport
