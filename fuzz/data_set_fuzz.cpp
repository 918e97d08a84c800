// The estimate data set: any bytes as ESTIMATE.DAT and ESTIMATE.IDX through
// the program's open path (check, repair where it repairs, open), then every
// estimate walked and read both ways, one estimate added, revised and
// deleted, one filed estimate deleted, and the set closed.
//
// Input: a flag byte (bit 0: no ESTIMATE.DAT, bit 1: no ESTIMATE.IDX, bit
// 2: an ESTIMATE.WAL follows), the length of ESTIMATE.DAT as 4 bytes
// little-endian (cut to what follows), with bit 2 the length of ESTIMATE.IDX
// the same way, ESTIMATE.DAT, ESTIMATE.IDX, then with bit 2 the rest as
// ESTIMATE.WAL (the log the open plays, judges, or keeps aside).
//
// A set the open refuses ends in one of the open's refusals, or for a data
// file of another record size or shorter than one record in the store's
// designed stop, with both files as they were. A set it opens was consistent or was repaired: it passes the
// checker right after the open and again after the changes, and nothing on
// the way stops the program. And the open never loses a filed estimate in
// silence: every record that reads as live (its link zero, something after
// it) is found under its key afterwards, byte for byte, or, where the repair
// kept another record of that key or set it free, its bytes are in
// ESTIMATE.LOST; unless a log came with the files, whose changes (deletes
// among them) the open may play over them.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "estimate/record.h"
#include "book/estimate_set.h"
#include "filing/filing.h"
#include "fuzz_support.h"
#include "store/store.h"
#include "store/store_hooks.h"

namespace {

using estimate::Working;
using book::kDataFileName;
using book::kIndexFileName;

struct Files {
  bool dataPresent = false, indexPresent = false, logPresent = false;
  std::string data, index, log;
};

Files Split(const uint8_t* bytes, size_t size) {
  Files files;
  uint8_t flags = size > 0 ? bytes[0] : 0;
  files.dataPresent = (flags & 1) == 0;
  files.indexPresent = (flags & 2) == 0;
  files.logPresent = (flags & 4) != 0;
  std::string_view rest(reinterpret_cast<const char*>(bytes), size);
  rest.remove_prefix(size < 1 ? size : 1);
  auto length = [&rest] {
    uint32_t n = 0;
    for (size_t i = 0; i < 4 && i < rest.size(); ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(rest[i])) << (8 * i);
    rest.remove_prefix(rest.size() < 4 ? rest.size() : 4);
    return n;
  };
  uint32_t dataLength = length();
  uint32_t indexLength = files.logPresent ? length() : UINT32_MAX;
  if (dataLength > rest.size()) dataLength = static_cast<uint32_t>(rest.size());
  if (files.dataPresent) files.data = std::string(rest.substr(0, dataLength));
  rest.remove_prefix(dataLength);
  if (indexLength > rest.size()) indexLength = static_cast<uint32_t>(rest.size());
  if (files.indexPresent) files.index = std::string(rest.substr(0, indexLength));
  rest.remove_prefix(indexLength);
  if (files.logPresent) files.log = std::string(rest);
  return files;
}

Files OnDisk() {
  Files files;
  files.data = fuzzsupport::FileBytes(kDataFileName, &files.dataPresent);
  files.index = fuzzsupport::FileBytes(kIndexFileName, &files.indexPresent);
  return files;
}

void CheckOnDisk(const char* when) {
  store::CheckResult check =
      store::CheckDataSet(kDataFileName, estimate::kRecordSize, kIndexFileName, 80, &book::EstimateKey);
  FUZZ_CHECK(check.Consistent(), std::string(when) + ": " + check.reason);
}

// The records of the input that read as live, by key.
std::multimap<std::string, std::string> LiveRecords(const Files& input) {
  std::multimap<std::string, std::string> live;
  const size_t size = estimate::kRecordSize;
  for (size_t n = 1; (n + 1) * size <= input.data.size(); ++n) {
    std::string_view record = std::string_view(input.data).substr(n * size, size);
    bool linkZero = record.substr(0, 4) == std::string_view("\0\0\0\0", 4);
    bool empty = record.find_first_not_of('\0', 4) == std::string_view::npos;
    if (!linkZero || empty) continue;
    store::Key key;
    book::EstimateKey(reinterpret_cast<const uint8_t*>(record.data()), key);
    live.emplace(std::string(store::KeyView(key)), std::string(record));
  }
  return live;
}

bool SetAside(const std::string& lost, const std::string& record) {
  for (size_t at = 0; at + record.size() <= lost.size(); at += record.size())
    if (lost.compare(at, record.size(), record) == 0) return true;
  return false;
}

void CheckNothingLost(const std::multimap<std::string, std::string>& live) {
  const std::string lost = fuzzsupport::FileBytes("ESTIMATE.LOST");
  for (const auto& [name, record] : live) {
    const bool found = book::ReadEstimate(name).Done();
    if (found && std::memcmp(&Working.Estimate, record.data(), record.size()) == 0) continue;
    FUZZ_CHECK(SetAside(lost, record), std::string(found ? "changed" : "lost") + " and not set aside: '" + name + "'");
  }
}

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The open refused: with one of its sentences, both files left as they
// were, and the lock on ESTIMATE.DAT given back.
void CheckRefusal(const Files& input) {
  const std::string_view message = console::ExitMessage();
  const std::string_view aborted = "Cinquote - Program Aborted: ";
  FUZZ_CHECK(StartsWith(message, aborted), message);
  const std::string_view why = message.substr(aborted.size());
  FUZZ_CHECK(why == "ESTIMATE.DAT is missing beside ESTIMATE.IDX; nothing was changed." ||
                 why == "ESTIMATE.DAT is damaged: it is shorter than its header." ||
                 StartsWith(why, "ESTIMATE.DAT has records of "),
             why);
  Files after = OnDisk();
  FUZZ_CHECK(after.dataPresent == input.dataPresent && after.data == input.data, "ESTIMATE.DAT was changed");
  FUZZ_CHECK(after.indexPresent == input.indexPresent && after.index == input.index, "ESTIMATE.IDX was changed");
  int fd = open(kDataFileName, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    FUZZ_CHECK(flock(fd, LOCK_EX | LOCK_NB) == 0, "the lock was kept");
    close(fd);
  }
}

// The open stopped the program: only as designed for a data file made with
// another record size (1003) or shorter than one record (100), with both
// files as they were.
void CheckDesignedStop(const Files& input) {
  const int error = store::StoreError();
  FUZZ_CHECK(error == store::kErrDataRecordSize || error == 100,
             "the open path stops only on a foreign or short data file: " + std::to_string(error) + " " +
                 store::StoreErrorText(error));
  const std::string& data = input.data;
  const bool shortFile = data.size() < static_cast<size_t>(estimate::kRecordSize);
  const bool foreign = data.size() >= 14 && (static_cast<uint8_t>(data[12]) | static_cast<uint8_t>(data[13]) << 8) !=
                                                estimate::kRecordSize;
  FUZZ_CHECK(shortFile || foreign, "stopped on a data file of the right size: " + std::to_string(error));
  Files after = OnDisk();
  FUZZ_CHECK(after.dataPresent == input.dataPresent && after.data == input.data, "ESTIMATE.DAT was changed");
  FUZZ_CHECK(after.indexPresent == input.indexPresent && after.index == input.index, "ESTIMATE.IDX was changed");
}

// Every estimate in name order, forwards, then backwards; each read whole.
std::vector<std::string> Walk(int32_t records) {
  std::vector<std::string> names;
  book::RewindEstimates();
  while (book::ReadNextEstimate()) {
    std::string name = Working.Estimate.ProjectName.str();
    FUZZ_CHECK(names.empty() || names.back() < name, "out of order: " + name);
    names.push_back(name);
    FUZZ_CHECK(static_cast<int32_t>(names.size()) < records, "more estimates than records");
  }
  size_t back = names.size();
  book::RewindEstimates();
  while (book::ReadPreviousEstimate()) {
    FUZZ_CHECK(back > 0 && Working.Estimate.ProjectName.str() == names[back - 1], "backwards");
    --back;
  }
  FUZZ_CHECK(back == 0, "backwards, fewer estimates");
  return names;
}

bool Filed(const std::string& name, const estimate::EstimateRecord* expected) {
  estimate::EstimateRecord keep = Working.Estimate;
  bool found = book::ReadEstimate(name).Done();
  if (found && expected != nullptr)
    FUZZ_CHECK(std::memcmp(&Working.Estimate, expected, sizeof *expected) == 0, "read back differs: " + name);
  Working.Estimate = keep;
  return found;
}

void Change(const std::vector<std::string>& names) {
  std::string probe = "FUZZ PROBE";
  while (std::find(names.begin(), names.end(), probe) != names.end()) probe += "+";
  estimate::ClearEstimate();
  Working.Estimate.ProjectName.set(probe);
  Working.Estimate.ClientName.set("First Client");
  FUZZ_CHECK(book::InsertWorkingEstimate(), "added: " + probe);
  const estimate::EstimateRecord added = Working.Estimate;
  FUZZ_CHECK(Filed(probe, &added), "found after the add");
  Working.Estimate.ClientName.set("Second Client");
  FUZZ_CHECK(book::UpdateEstimate(probe), "revised");
  const estimate::EstimateRecord revised = Working.Estimate;
  FUZZ_CHECK(Filed(probe, &revised), "found after the revision");
  FUZZ_CHECK(book::DeleteEstimateRecord(probe), "deleted");
  FUZZ_CHECK(!Filed(probe, nullptr), "gone after the delete");
  if (!names.empty()) {
    FUZZ_CHECK(book::DeleteEstimateRecord(names.front()), "deleted: " + names.front());
    FUZZ_CHECK(!Filed(names.front(), nullptr), "gone after the delete: " + names.front());
  }
}

int RunOne(const uint8_t* data, size_t size);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A file layer of its own for every input: a fatal stop ends the program
  // with the files it had open still open, which a real run leaves to the
  // end of the process; here the layer closes them when it goes.
  std::unique_ptr<store::FileLayer> layer = store::NewSystemFileLayer();
  store::SetFileLayer(layer.get());
  int result = RunOne(data, size);
  store::SetFileLayer(nullptr);
  return result;
}

namespace {

int RunOne(const uint8_t* data, size_t size) {
  const Files input = Split(data, size);
  fuzzsupport::PutFile(kDataFileName, input.data, input.dataPresent);
  fuzzsupport::PutFile(kIndexFileName, input.index, input.indexPresent);
  fuzzsupport::PutFile(book::kLogFileName, input.log, input.logPresent);
  for (const char* kept : {"ESTIMATE.WAL.1", "ESTIMATE.WAL.2"}) fuzzsupport::RemoveFile(kept);
  fuzzsupport::RemoveFile("ESTIMATE.ID$");
  fuzzsupport::RemoveFile("CQSTORE.ERR");
  fuzzsupport::RemoveFile("ESTIMATE.LOST");

  console::HeadlessBackend keys;
  for (int i = 0; i < 4; ++i) keys.Type("\r");
  console::StartConsole(keys);
  filing::ResetFilingState();
  console::SetCloseHook(&filing::CloseEstimateSet);
  console::SetExitMessage("");
  store::InitStore();
  store::SetStopHook(&filing::CloseEstimateSet);

  try {
    filing::OpenEstimateSet();
  } catch (const console::ProgramEnd&) {
    CheckRefusal(input);
    return 0;
  } catch (const store::StoreStopped&) {
    CheckDesignedStop(input);
    return 0;
  }
  try {
    CheckOnDisk("after the open");
    if (!input.logPresent) CheckNothingLost(LiveRecords(input));
    const int32_t records = static_cast<int32_t>(fuzzsupport::FileBytes(kDataFileName).size() / estimate::kRecordSize);
    Change(Walk(records));
    filing::CloseEstimateSet();
  } catch (const store::StoreStopped&) {
    fuzzsupport::Fail("a set that passed the checker never stops the program",
                      std::to_string(store::StoreError()) + " " + store::StoreErrorText(store::StoreError()) + "\n" +
                          fuzzsupport::FileBytes("CQSTORE.ERR"));
  }
  CheckOnDisk("after the changes");
  return 0;
}

}  // namespace
