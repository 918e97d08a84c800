// What the command tests on a book on a server share: a fresh book of the
// private cluster per test, the built program run on it as a role, and
// folders of estimates made through the store.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "binary_run.h"
#include "estimate/record.h"
#include "private_postgres.h"
#include "test_files.h"

namespace bookcommands {

// Works in a folder for as long as it lives.
class Inside {
 public:
  explicit Inside(const std::string& folder) : back_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~Inside() { std::filesystem::current_path(back_); }

 private:
  std::filesystem::path back_;
};

// Files the estimates into a new data set in `folder`, with the fixture card.
void MakeFolder(const std::string& folder, const std::vector<estimate::EstimateRecord>& estimates);

// Names a book must take as names: SQL, quotes, letter case, code page 437
// above 127, a backslash, the empty name; and the fixture's full sample.
std::vector<estimate::EstimateRecord> Hostile();

std::string Joined(const testsupport::BinaryRun& run);

class BookCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The built program with --book= this test's book as `role`.
  testsupport::BinaryRun Run(const std::string& role, std::vector<std::string> args);
  std::string Count();

  testsupport::PrivatePostgres& server = testsupport::PrivatePostgres::Shared();
  std::string database;
  testsupport::TempDir dir;
};

}  // namespace bookcommands
