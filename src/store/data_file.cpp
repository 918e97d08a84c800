// Data files: fixed-length records addressed by number, the header in
// record 0, and the chain of freed records that are reused before the file
// grows (the layout: disk_format_internal.h).
//
// The first 4 bytes of a record, its link, mark its state: a live record
// keeps them 0; a free one holds a chain link, which is never 0 (-1 or a
// record number). A freed record holds zeros after its link.
//
// A change of state writes the link so that a crash, a kill or a power loss
// at any moment leaves a record that reads as what it was or what it
// becomes, never as a live record that is half written. A data set with a
// log has that from the log (a change is one batch, all or nothing), and its
// records are written whole, link and all. Without a log:
//   filing (AddRec): the record is written whole with its link still
//     marking it free (the chain link it had, or -1 at the end of the
//     file), flushed, and only then is its link set to 0;
//   freeing (DeleteRec): the link is written first (flushed before the
//     zeros when the caller asks for it), then the zeros after it.
// Until the header is written, such a record's link equals the header's
// FreeHead or the record is still on the header's chain; the checker and
// the repair read it as free (file_check_internal.h).
//
// Reads copy the bytes from the file layer's memory map of the file where it
// has one (no system call), else read them.
#include <cstring>

#include "store/store_internal.h"

namespace store {
namespace {

void PutHeader(uint8_t* to, const DataFile& file) {
  EncodeFileHeader(to, FileHeader{file.FreeHead, file.FreeCount, file.RootPage, file.RecSize});
}

void NoteHeaderOnDisk(DataFile& file) {
  file.DiskFreeHead = file.FreeHead;
  file.DiskFreeCount = file.FreeCount;
  file.DiskRootPage = file.RootPage;
}

void CheckSize(const DataFile& file, uint16_t size) {
  StoreState& s = State();
  if (size > MaxDataRecSize) s.StoreError = kErrRecordTooLarge;
  if (size < MinRecSize) s.StoreError = kErrRecordTooSmall;
  StopOnIOError(file, 0);
}

// Writes `size` bytes at `offset` within record n: to the running batch for
// a file with a log tag, else to the file.
void WriteInRecord(DataFile& file, int32_t n, int offset, int size, const void* bytes) {
  if (file.LogTag != 0 && n >= 0) {
    LogWrite(file, n, offset, size, bytes);
    return;
  }
  WriteToFile(file, n, offset, size, bytes);
}

// Bytes of record n as the file holds them, then as the running batch has
// them.
void ReadInRecord(DataFile& file, int32_t n, int offset, int size, void* bytes) {
  CopyFromFile(file, n, offset, size, bytes);
  if (file.LogTag != 0 && State().BatchEntries > 0)
    OverlayBatch(file, n, offset, size, static_cast<uint8_t*>(bytes));
}

// The file positioned at byte `offset` of record n, or the store stopped
// (a negative record number reads as error 100).
FileLayer& PositionAt(DataFile& file, int32_t n, int offset) {
  FileLayer& layer = CurrentFileLayer();
  State().StoreError =
      static_cast<int16_t>(n < 0 ? 100 : layer.Position(file.Handle, int64_t{n} * file.RecSize + offset));
  StopOnIOError(file, n);
  return layer;
}

}  // namespace

void WriteToFile(DataFile& file, int32_t n, int offset, int size, const void* bytes) {
  FileLayer& layer = PositionAt(file, n, offset);
  int32_t transferred = 0;
  int code = layer.Write(file.Handle, bytes, size, transferred);
  file.Unflushed = true;
  if (code != 0 || transferred != size) {
    State().StoreError = 101;  // "Disk write error"
    StopOnIOError(file, n);
  }
}

void ReadFromFile(DataFile& file, int32_t n, int offset, int size, void* bytes) {
  FileLayer& layer = PositionAt(file, n, offset);
  int32_t transferred = 0;
  int code = layer.Read(file.Handle, bytes, size, transferred);
  if (code != 0 || transferred != size) {
    State().StoreError = 100;  // "Disk read error"; also a read at or past the end
    StopOnIOError(file, n);
  }
}

void CopyFromFile(DataFile& file, int32_t n, int offset, int size, void* bytes) {
  if (n < 0) StopWithError(file, n, 100);
  int code = CurrentFileLayer().ReadMapped(file.Handle, int64_t{n} * file.RecSize + offset, size, bytes);
  if (code == 1) {
    ReadFromFile(file, n, offset, size, bytes);  // the layer has no maps
    return;
  }
  if (code != 0) StopWithError(file, n, code);
}

void GetRec(DataFile& file, int32_t n, void* buffer) {
  NamedOperation op("GetRec");
  ReadInRecord(file, n, 0, file.RecSize, buffer);
}

void WillGetRec(DataFile& file, int32_t n) {
  if (n < 1 || n >= file.RecCount) return;
  CurrentFileLayer().WillRead(file.Handle, int64_t{n} * file.RecSize, file.RecSize);
}

int32_t GetLink(DataFile& file, int32_t n) {
  NamedOperation op("GetRec");
  uint8_t link[kLinkSize];
  ReadInRecord(file, n, 0, kLinkSize, link);
  return RecordLink(link);
}

void PutRec(DataFile& file, int32_t n, const void* buffer) {
  NamedOperation op("PutRec");
  WriteInRecord(file, n, 0, file.RecSize, buffer);
}

void PutRecPart(DataFile& file, int32_t n, int offset, int size, const void* bytes) {
  NamedOperation op("PutRec");
  WriteInRecord(file, n, offset, size, bytes);
}

void FlushFile(DataFile& file) {
  if (!file.Unflushed) return;
  int code = CurrentFileLayer().Flush(file.Handle);
  if (code != 0) StopWithError(file, 0, code);
  file.Unflushed = false;
}

int32_t TakeRecNumber(DataFile& file) {
  if (file.FreeHead == -1) {
    // Record numbers are signed 32-bit: the file never grows past the last.
    if (file.RecCount == INT32_MAX) StopWithError(file, file.RecCount, kErrFileFull);
    return file.RecCount++;
  }
  int32_t n = file.FreeHead;
  // The chain was checked when the file was opened and only the store has
  // changed it since; these checks keep a damaged chain from handing out a
  // record outside the file.
  if (n < 1 || n >= file.RecCount || file.FreeCount < 1) StopWithError(file, n, kErrFileDamaged);
  int32_t link = GetLink(file, n);
  if (link != -1 && (link < 1 || link >= file.RecCount)) StopWithError(file, n, kErrFileDamaged);
  file.FreeHead = link;
  --file.FreeCount;
  return n;
}

void AddRec(DataFile& file, int32_t& n, const void* buffer) {
  NamedOperation op("AddRec");
  n = TakeRecNumber(file);
  uint8_t* work = State().WorkRecord;
  std::memcpy(work, buffer, file.RecSize);
  if (file.LogTag != 0) {
    // Into the batch whole, marked live: the log makes the change whole.
    SetRecordLink(work, 0);
    PutRec(file, n, work);
    return;
  }
  // The record whole, still marked free by the link it had (FreeHead is now
  // that link, or -1 for a record at the end of the file), on the disk
  // before its link becomes 0.
  SetRecordLink(work, file.FreeHead);
  PutRec(file, n, work);
  FlushFile(file);
  const uint8_t live[kLinkSize] = {0, 0, 0, 0};
  PutRecPart(file, n, 0, kLinkSize, live);
}

void DeleteRec(DataFile& file, int32_t n, bool flushLinkFirst) {
  NamedOperation op("DeleteRec");
  uint8_t* work = State().WorkRecord;
  std::memset(work, 0, MaxDataRecSize);
  SetRecordLink(work, file.FreeHead);
  if (file.LogTag != 0) {
    PutRec(file, n, work);  // one entry of the batch: the link, then zeros
  } else {
    // The link first: from then on the record reads as free, even if the
    // zeros after it are cut short or, after a power loss, never written.
    PutRecPart(file, n, 0, kLinkSize, work);
    if (flushLinkFirst) FlushFile(file);
    PutRecPart(file, n, kLinkSize, file.RecSize - kLinkSize, work + kLinkSize);
  }
  file.FreeHead = n;
  ++file.FreeCount;
}

void InitFileHeader(DataFile& file, uint16_t recSize) {
  uint8_t* work = State().WorkRecord;
  std::memset(work, 0, MaxDataRecSize);
  file.FreeHead = -1;
  file.RecSize = recSize;
  PutHeader(work, file);
  PutRec(file, 0, work);
  NoteHeaderOnDisk(file);
  file.RecCount = 1;
  State().StoreOK = 1;
}

void ReadFileHeader(DataFile& file) {
  uint16_t openedWith = file.RecSize;
  uint8_t* work = State().WorkRecord;
  GetRec(file, 0, work);
  const FileHeader h = DecodeFileHeader(work);
  file.StrayHeaderBytes = false;
  for (int i = kFileHeaderSize; i < openedWith && !file.StrayHeaderBytes; ++i) file.StrayHeaderBytes = work[i] != 0;
  file.FreeHead = h.FreeHead;
  file.FreeCount = h.FreeCount;
  file.RootPage = h.RootPage;
  file.RecSize = h.RecSize;
  NoteHeaderOnDisk(file);
  int64_t length = 0;
  State().StoreError = static_cast<int16_t>(CurrentFileLayer().Length(file.Handle, length));
  StopOnIOError(file, 0);
  int64_t count = length / openedWith;
  if (count > INT32_MAX) StopWithError(file, 0, kErrFileDamaged);
  file.RecCount = static_cast<int32_t>(count);
}

void WriteFileHeader(DataFile& file) {
  uint8_t* work = State().WorkRecord;
  std::memset(work, 0, MaxDataRecSize);
  PutHeader(work, file);
  PutRec(file, 0, work);
  NoteHeaderOnDisk(file);
  file.StrayHeaderBytes = false;
}

void ValidateFreeChain(DataFile& file) {
  if (file.FreeCount < 0 || file.FreeCount >= file.RecCount) StopWithError(file, 0, kErrFileDamaged);
  int32_t n = file.FreeHead;
  int32_t count = 0;
  // At most FreeCount steps, so a chain that loops ends here too.
  while (n != -1) {
    if (n < 1 || n >= file.RecCount || count == file.FreeCount) StopWithError(file, n, kErrFileDamaged);
    n = GetLink(file, n);
    ++count;
  }
  if (count != file.FreeCount) StopWithError(file, 0, kErrFileDamaged);
}

void MakeFile(DataFile& file, const char* name, uint16_t recSize) {
  char cut[67];
  CutName(cut, name);
  StoreState& s = State();
  s.StoreError = 0;
  NamedOperation op("MakeFile");
  file = DataFile{};
  std::memcpy(file.Name, cut, sizeof cut);
  file.RecSize = recSize;
  s.StoreOK = CurrentFileLayer().Create(file.Name, file.Handle) == 0 ? 1 : 0;
  if (s.StoreOK == 0) return;  // not reported: StoreError stays 0
  CheckSize(file, recSize);    // the file stays on disk, empty
  InitFileHeader(file, recSize);
}

void OpenFile(DataFile& file, const char* name, uint16_t recSize, bool forReading, bool validate) {
  char cut[67];
  CutName(cut, name);
  StoreState& s = State();
  NamedOperation op("OpenFile");
  file = DataFile{};
  std::memcpy(file.Name, cut, sizeof cut);
  FileLayer& layer = CurrentFileLayer();
  s.StoreError = static_cast<int16_t>(forReading ? layer.OpenForReading(file.Name, file.Handle)
                                                 : layer.Open(file.Name, file.Handle));
  s.StoreOK = s.StoreError == 0 ? 1 : 0;
  if (s.StoreOK == 0) return;  // not fatal: StoreError keeps the DOS code
  file.ReadOnly = forReading;
  CheckSize(file, recSize);
  file.RecSize = recSize;
  ReadFileHeader(file);
  if (file.RecSize != recSize) StopWithError(file, 0, kErrDataRecordSize);
  if (validate) ValidateFreeChain(file);
}

void CloseFile(DataFile& file) {
  NamedOperation op("CloseFile");
  // A file opened for reading only has not changed since its header was read.
  if (!file.ReadOnly) WriteFileHeader(file);
  int code = CurrentFileLayer().Close(file.Handle);
  file.Handle = 0;
  State().StoreError = static_cast<int16_t>(code);
  StopOnIOError(file, 0);
}

void CommitFile(DataFile& file) {
  if (file.FreeHead != file.DiskFreeHead || file.FreeCount != file.DiskFreeCount ||
      file.RootPage != file.DiskRootPage || file.StrayHeaderBytes)
    WriteFileHeader(file);
  if (file.LogTag == 0) FlushFile(file);
}

}  // namespace store
