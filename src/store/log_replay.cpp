// Playing the log of a closed data set (PlayLog, the repair's first step),
// the checker's view of what the log leaves, the clean-close test, setting a
// log aside, and what is said of a log. How a log is judged is in
// log_reading.cpp.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "store/file_check_internal.h"
#include "store/log_internal.h"

namespace store {
namespace {
// Each reader opens the log, data and index files by name and has JudgeLog decide which batches
// belong to those files. From there the paths part: ReplayLogOf writes the batches into the files
// and then retires the log, while LoadLogOverlay only notes where each entry's bytes lie and
// leaves the files as they are. Both give back a LogReport, which LogTrouble words for the user.
// Handles and sizes are indexed by tag, 1 for data and 2 for index. The readings share the one
// batch buffer of State(), so a batch must be used before the next is read.
constexpr int32_t kBlock = kLogBlock;
}  // namespace

// Tries the suffixes .1 to .999 in turn and moves on only while the layer answers 80, a name
// already taken; another code ends the search at once. On failure keptAs stays empty, which
// LogTrouble takes as not set aside.
int KeepLogAside(const char* logName, char (&keptAs)[67]) {
  FileLayer& layer = CurrentFileLayer();
  keptAs[0] = '\0';
  for (int i = 1; i <= 999; ++i) {
    char name[67];
    std::string wanted = std::string(logName) + "." + std::to_string(i);
    CutName(name, wanted.c_str());
    const int code = layer.RenameNew(logName, name);
    if (code == 0) {
      std::memcpy(keptAs, name, sizeof name);
      return 0;
    }
    if (code != 80) return code;
  }
  return 80;
}

// The open only tests whether a log is there: code 2 gives 0 with keptAs empty. A log that cannot
// be opened for another reason is still renamed. Failures come back as system errors, not layer
// codes, with EEXIST where the layer has none to give.
int SetLogAside(const char* dataName, std::string& keptAs) {
  keptAs.clear();
  FileLayer& layer = CurrentFileLayer();
  char logName[67], kept[67];
  SiblingName(logName, dataName, kLogExtension);
  int32_t handle = 0;
  const int code = layer.OpenForReading(logName, handle);
  if (code == 2) return 0;
  if (code == 0) layer.Close(handle);
  if (KeepLogAside(logName, kept) != 0) return layer.SystemError() != 0 ? layer.SystemError() : EEXIST;
  keptAs = kept;
  return 0;
}

// Undoes SetLogAside, given the name it returned; an empty name means nothing was moved. RenameNew
// will not replace a log that stands under the old name by now, so that case returns an error.
int PutLogBack(const char* dataName, const std::string& keptAs) {
  if (keptAs.empty()) return 0;
  FileLayer& layer = CurrentFileLayer();
  char logName[67];
  SiblingName(logName, dataName, kLogExtension);
  return layer.RenameNew(keptAs.c_str(), logName) == 0 ? 0 : (layer.SystemError() != 0 ? layer.SystemError() : EEXIST);
}

// ------------------------------------------------------------ what is said

std::string LogFileName(const char* dataName) {
  char name[67];
  SiblingName(name, dataName, kLogExtension);
  return name;
}

// Gives an empty text when there is nothing to tell, as for Changes that were played and emptied.
// For example, Damaged with failed 3, the first reason, after 2, batches 2 and played gives "is
// damaged: its change 3 cannot be read whole, and the 2 whole changes after it cannot be played;
// the 2 changes before it were written into the files".
std::string LogTrouble(const LogReport& r, const char* logName) {
  auto counted = [](int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  auto reason = [](int error) { return error > 0 ? std::string(std::strerror(error)) : std::string("error"); };
  const std::string name = logName;
  std::string text;
  switch (r.kind) {
    case LogReport::Kind::None:
    case LogReport::Kind::Changes: break;
    case LogReport::Kind::Unusable:
      return name + " cannot be read as the data set's log (" + reason(r.systemError) + ")";
    case LogReport::Kind::OtherFiles:
      text = name + " holds " + counted(r.batches, "change", "changes") +
             " written for other files, not these; " +
             (r.batches == 1 ? "it was" : "they were") + " not played";
      break;
    case LogReport::Kind::Damaged: {
      // Indexed by the value of r.how, so the order here must follow LogReport::Failure, and a new
      // failure needs its text here.
      static const char* const kHow[] = {"cannot be read whole", "names places outside the files",
                                         "would give a file a header it cannot have",
                                         "holds more changes than a log does"};
      text = name + " is damaged: " +
             (r.failed == 0 ? std::string("its header cannot be read")
                            : "its change " + std::to_string(r.failed) + " " + kHow[static_cast<int>(r.how)]);
      if (r.after > 0) text += ", and the " + counted(r.after, "whole change after it", "whole changes after it") + " cannot be played";
      // The batches before the damage have three possible fates: refused as another data set's,
      // already written by a replay, or, in the checker's report, still waiting for one.
      if (r.batches > 0)
        text += r.beforeForOtherFiles ? "; the " + counted(r.batches, "change", "changes") + " before it, written for other files, " +
                                            (r.batches == 1 ? "was" : "were") + " not played"
                : r.played ? "; the " + counted(r.batches, "change", "changes") + " before it " +
                                 (r.batches == 1 ? "was" : "were") + " written into the files"
                           : "; the " + counted(r.batches, "change", "changes") + " before it " +
                                 (r.batches == 1 ? "is" : "are") + " written into the files at the next start";
      break;
    }
  }
  if (r.keptAs[0] != '\0') text += "; the log is kept as " + std::string(r.keptAs);
  else if (r.Lost() && r.systemError != 0) text += "; the log could not be set aside (" + reason(r.systemError) + ")";
  if (r.notEmptied) {
    // A log of kind Changes has no text so far, so the separator goes in only when something
    // precedes it.
    if (!text.empty()) text += "; ";
    text += name + " could not be emptied (" + reason(r.systemError) + "), so the next start plays it again";
  }
  return text;
}

// ------------------------------------------------------ readers of the log

namespace {

// The files of a closed data set, opened for a reading of its log.
struct ClosedFiles {
  FileLayer& layer = CurrentFileLayer();
  int32_t handle[3] = {0, 0, 0};  // [tag], [0] the log
  ~ClosedFiles() {
    for (int32_t h : handle)
      if (h != 0) layer.Close(h);
  }
  LogTargets Targets(uint16_t recSize, uint16_t pageSize) const {
    LogTargets t;
    t.log = handle[0];
    const int sizes[3] = {0, recSize, pageSize};
    for (int tag : {1, 2}) {
      t.handle[tag] = handle[tag];
      t.size[tag] = sizes[tag];
      int64_t length = 0;
      if (handle[tag] != 0 && layer.Length(handle[tag], length) == 0) t.records[tag] = static_cast<int32_t>(
          std::min<int64_t>(length / sizes[tag], INT32_MAX));
    }
    return t;
  }
};

}  // namespace

// Answers true only when every test agrees; a missing file, a failed read or a doubt gives false.
// It reads the header and at most one batch, never the files' contents.
bool ClosedCleanly(const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength) {
  StoreState& s = State();
  if (s.Batch == nullptr || keyLength > MaxKeyLen) return false;
  FileLayer& layer = CurrentFileLayer();
  char names[3][67];
  CutName(names[1], dataName);
  CutName(names[2], indexName);
  SiblingName(names[0], dataName, kLogExtension);
  ClosedFiles files;
  for (int i = 0; i < 3; ++i)
    if (layer.OpenForReading(names[i], files.handle[i]) != 0) return false;
  LogReader reader{files.handle[0]};
  uint8_t bytes[kLogHeaderBytes] = {};
  LogHeader h;
  if (reader.Read(0, bytes, log_at::End) != log_at::End || !DecodeLogHeader(bytes, h)) return false;
  if (!h.clean || h.dataSize != recSize || h.indexSize != IndexRecordSize(keyLength)) return false;
  const FileIdentity data = IdentityOf(files.handle[1], false), index = IdentityOf(files.handle[2], false);
  if (!Known(data) || !Known(index) || data != h.data || index != h.index) return false;
  // Matching identities are not enough, because a batch is written to the log before either file
  // changes. A failed read also gives length 0, so `failed` must be looked at too.
  return ReadBatchWhole(reader, h, 1, 1, s.Batch) == 0 && !reader.failed;
}

LogReport ReplayLogOf(const char* dataName, uint16_t recSize, const char* indexName, uint16_t pageSize) {
  FileLayer& layer = CurrentFileLayer();
  DataFile log, data, index;
  SiblingName(log.Name, dataName, kLogExtension);
  CutName(data.Name, dataName);
  CutName(index.Name, indexName);
  log.RecSize = kBlock;
  data.RecSize = recSize;
  index.RecSize = pageSize;
  LogReport report;
  ChangeGuard guard(data.Name);
  bool writable = true;
  int code = layer.Open(log.Name, log.Handle);
  // None there, or a symbolic link, which is no log of ours (the open makes
  // one in its place).
  if (code == 2 || code == 3) return report;
  if (code != 0) {
    writable = false;
    if (layer.OpenForReading(log.Name, log.Handle) != 0) {
      report.kind = LogReport::Kind::Unusable;
      report.systemError = layer.SystemError();
      return report;
    }
  }
  if (layer.Open(data.Name, data.Handle) != 0) {
    layer.Close(log.Handle);
    return report;  // no data file: the repair says so
  }
  if (layer.Open(index.Name, index.Handle) != 0) index.Handle = 0;
  LogTargets t;
  t.log = log.Handle;
  DataFile* files[3] = {nullptr, &data, &index};
  for (int tag : {1, 2}) {
    t.handle[tag] = files[tag]->Handle;
    t.size[tag] = files[tag]->RecSize;
    t.stopFor[tag] = files[tag];
    int64_t length = 0;
    if (t.handle[tag] != 0 && layer.Length(t.handle[tag], length) == 0)
      t.records[tag] = static_cast<int32_t>(std::min<int64_t>(length / t.size[tag], INT32_MAX));
  }
  LogReader reader{log.Handle, &log};
  LogScan scan;
  JudgeLog(reader, t, scan);
  report = scan.report;
  const bool playable = scan.run > 0 && scan.forFile[kDataLogTag] &&
                        (report.kind == LogReport::Kind::Changes || report.kind == LogReport::Kind::Damaged);
  if (playable) {
    PlayRun(reader, scan, files);
    FlushFile(data);
    FlushFile(index);
    report.played = true;
  }
  if (report.kind == LogReport::Kind::Changes && writable) {
    // Played into both files, which now hold every change alone; played
    // again over what comes next, the batches would undo it. A header of a
    // new generation makes them stale, naming the files as they are now.
    LogHeader fresh;
    fresh.generation = scan.header.generation + 1;
    fresh.dataSize = recSize;
    fresh.indexSize = pageSize;
    // Played over files it vouched for, both whole, they are its writer's.
    fresh.vouched = scan.header.vouched && scan.forFile[kIndexLogTag];
    if (scan.forFile[kIndexLogTag]) {
      fresh.data = IdentityOf(data.Handle, true);
      fresh.index = IdentityOf(index.Handle, true);
      fresh.dataSum = scan.sums[kDataLogTag];
      fresh.indexSum = scan.sums[kIndexLogTag];
    }
    uint8_t bytes[kLogHeaderBytes];
    EncodeLogHeader(bytes, fresh);
    int32_t transferred = 0;
    code = layer.Position(log.Handle, 0);
    if (code == 0) code = layer.Write(log.Handle, bytes, kLogHeaderBytes, transferred);
    if (code == 0 && transferred != kLogHeaderBytes) code = 101;
    if (code == 0) code = layer.Flush(log.Handle);
    if (code != 0) {
      report.notEmptied = true;
      report.systemError = layer.SystemError() != 0 ? layer.SystemError() : EIO;
    }
  } else if (report.kind == LogReport::Kind::Changes) {
    report.notEmptied = true;
    report.systemError = EACCES;
  }
  for (DataFile* file : {&index, &data, &log})
    if (file->Handle != 0) layer.Close(file->Handle);
  if (report.Lost()) {
    if (KeepLogAside(log.Name, report.keptAs) != 0) report.systemError = layer.SystemError();
  }
  return report;
}

// Turns the key length into the index's record size for ReplayLogOf. A key longer than MaxKeyLen
// gives an empty report before a file is touched.
LogReport PlayLog(const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength) {
  NamedOperation op("TAOpen");
  if (keyLength > MaxKeyLen) return LogReport{};
  WorkCount work(0);  // what telling whose files it was written for reads
  return ReplayLogOf(dataName, recSize, indexName, static_cast<uint16_t>(IndexRecordSize(keyLength)));
}

// ------------------------------------------------ the checker's view

namespace {

void AddPiece(void* context, const BatchEntry& e, int64_t bytesAt) {
  auto& overlay = *static_cast<LogOverlay*>(context);
  if (!overlay.forTag[e.tag]) return;
  overlay.pieces[{e.tag, e.record}].push_back(LogOverlay::Piece{bytesAt, e.offset, e.given, e.zeros, e.form});
  // Zero runs give the whole record, whatever their own length.
  const int64_t reach = int64_t{e.record} * overlay.size[e.tag] + (e.form == 1 ? overlay.size[e.tag] : e.offset + e.given + e.zeros);
  if (reach > overlay.end[e.tag]) overlay.end[e.tag] = reach;
}

}  // namespace

void LoadLogOverlay(const char* dataName, uint16_t recSize, const char* indexName, uint16_t pageSize,
                    LogOverlay& overlay) {
  FileLayer& layer = CurrentFileLayer();
  char logName[67];
  SiblingName(logName, dataName, kLogExtension);
  ClosedFiles files;
  const int code = layer.OpenForReading(logName, files.handle[0]);
  if (code == 2 || code == 3) return;  // none, or a link (no log of ours)
  if (code != 0) {
    overlay.report.kind = LogReport::Kind::Unusable;
    overlay.report.systemError = layer.SystemError();
    return;
  }
  if (layer.OpenForReading(dataName, files.handle[1]) != 0) return;  // the checker says why
  if (layer.OpenForReading(indexName, files.handle[2]) != 0) files.handle[2] = 0;
  const LogTargets t = files.Targets(recSize, pageSize);
  LogReader reader{files.handle[0]};
  LogScan scan;
  JudgeLog(reader, t, scan);
  overlay.report = scan.report;
  if (scan.run > 0 && scan.forFile[kDataLogTag]) {
    // The pieces name bytes of the log, read from it as the files are.
    overlay.log.Adopt(files.handle[0]);
    files.handle[0] = 0;
    overlay.size[1] = recSize;
    overlay.size[2] = pageSize;
    overlay.forTag[1] = true;
    overlay.forTag[2] = scan.forFile[kIndexLogTag];
    reader.handle = overlay.log.Handle();
    VisitRun(reader, scan, &overlay, &AddPiece);
    overlay.batches = scan.run;
    overlay.toldByIdentity = scan.toldByIdentity;
    overlay.vouched = scan.header.vouched;
  }
}

}  // namespace store
