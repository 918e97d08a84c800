// The store's fatal stop: tone, error window, CQSTORE.ERR, stop hook, end.
#include <ctime>
#include <string>

#include "store/store_internal.h"

namespace store {

// Gives the text for an I/O result code. A code not listed, such as 7, gives an empty string
// rather than null, so the result can always go into a std::string.
const char* IOErrorText(int code) {
  switch (code) {
    case 1: return "Invalid DOS function code";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case 8: return "Not enough memory";
    case 12: return "Invalid file access code";
    case 15: return "Invalid drive number";
    case 16: return "Cannot remove current directory";
    case 17: return "Cannot rename across drives";
    case 80: return "File exists";
    case 100: return "Disk read error";
    case 101: return "Disk write error";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Invalid numeric format";
    case 200: return "Division by zero";
    case 201: return "Range check error";
    case 202: return "Stack overflow error";
    case 203: return "Heap overflow error";
    case 204: return "Invalid pointer operation";
    default: return "";
  }
}

// Looks among the store's own error numbers first and passes the others on to IOErrorText, so an
// empty result means that neither list knows the number.
const char* StoreErrorText(int errorNumber) {
  switch (errorNumber) {
    case kErrRecordTooLarge: return "Record size is greater than MaxDataRecSize";
    case kErrRecordTooSmall: return "Record size is too small";
    case kErrKeyTooLong: return "Key length is greater than MaxKeyLen";
    case kErrDataRecordSize: return "Data File created with different record size";
    case kErrIndexPageSize: return "Index File created with different key or page size";
    case kErrNoMemory: return "Not enough memory for page stack";
    case kErrFileDamaged: return "File is damaged";
    case kErrTreeTooDeep: return "Index would grow deeper than MaxLevels";
    case kErrFileFull: return "File has no record number left";
    default: return IOErrorText(errorNumber);
  }
}

namespace {

// A ReadClock set in the display takes the place of the system clock entirely; local time is read
// only without one.
StopClock ReadStopClock() {
  StopClock clock;
  const StopDisplay& display = CurrentStopDisplay();
  if (display.ReadClock != nullptr) {
    display.ReadClock(clock);
    return clock;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // std::tm counts years from 1900 and months from 0: tm_year 99 with tm_mon 11 becomes year 1999,
  // month 12.
  clock = StopClock{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                    local.tm_sec};
  return clock;
}

[[noreturn]] void EndProgram(int exitCode) {
  const StopDisplay& display = CurrentStopDisplay();
  if (display.EndProgram != nullptr) display.EndProgram(exitCode);
  // Reached when no EndProgram procedure is set or when it returns. The throw keeps the
  // [[noreturn]] promise, so callers need no code after the call.
  throw StoreStopped{exitCode};
}

}  // namespace

// Builds the whole report in memory, then writes it with one call. True means that the file was
// created, fully written and closed. `fileName` may be empty but not null, since its first
// character is read.
bool WriteErrorFile(const char* fileName, int32_t recordNumber, const char* message) {
  const StoreState& s = State();
  StopClock c = ReadStopClock();
  std::string text;
  auto line = [&text](const std::string& l) { text += l + "\r\n"; };
  // The numbers are not padded: five past nine and seven seconds reads 9:5:7.
  line("Record Store Fatal Error generated at  " + std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
       std::to_string(c.second) + " " + std::to_string(c.month) + "/" + std::to_string(c.day) + "/" +
       std::to_string(c.year));
  line("");
  // `message` brings its own leading ": ", so code 5 gives "Error 5: File access denied", and an
  // empty message leaves just the number.
  line("Error " + std::to_string(s.StoreError) + message);
  line("");
  if (fileName[0] != '\0') {
    line(std::string("File: ") + fileName);
    line("Record: " + std::to_string(recordNumber));
    line("");
  }
  line(std::string("Error occured in procedure/function ") + s.InnerProcName);
  if (s.ProcDepth > 2) line(std::string("As a result from a call to ") + s.OuterProcName);

  FileLayer& layer = CurrentFileLayer();
  int32_t handle = 0;
  if (layer.Create("CQSTORE.ERR", handle) != 0) return false;
  int32_t transferred = 0;
  // A write can report success and still transfer fewer bytes, so the count is compared too.
  bool written = layer.Write(handle, text.data(), static_cast<int32_t>(text.size()), transferred) == 0 &&
                 transferred == static_cast<int32_t>(text.size());
  // Closed even after a failed write, so that the handle is released before the file is removed.
  bool closed = layer.Close(handle) == 0;
  // A report cut short (a full disk) is removed, so that the window's
  // closing line tells the truth.
  if (!written || !closed) layer.Remove("CQSTORE.ERR");
  return written && closed;
}

// Does not return: it fills LastStop, sounds the tone, writes the report, shows the window, runs
// the stop hook and ends the program. The error number must already be in StoreError.
void FatalStoreError(const char* fileName, int32_t recordNumber) {
  StoreState& s = State();
  // An error while the stop hook closes the data set: end at once.
  if (s.InFatalStop == 1) EndProgram(0);
  // The system's reason comes from the call that failed, before the report
  // and the hook make calls of their own.
  StopReport& report = s.LastStop;
  report = StopReport{};
  report.errorNumber = s.StoreError;
  report.systemError = s.StoreError < kErrRecordTooLarge ? CurrentFileLayer().SystemError() : 0;
  CutName(report.fileName, fileName);
  const StopDisplay& display = CurrentStopDisplay();
  if (display.ErrorTone != nullptr) display.ErrorTone();
  std::string message = StoreErrorText(s.StoreError);
  if (message.size() > 80) message.resize(80);
  if (!message.empty()) {
    message = ": " + message;
    // The prefix counts towards the 80 characters, so at most 78 of the text itself remain.
    if (message.size() > 80) message.resize(80);
  }
  // Written before the window is shown, because the window's closing line depends on the result.
  report.reportWritten = WriteErrorFile(fileName, recordNumber, message.c_str());
  const char* closing =
      report.reportWritten ? "See CQSTORE.ERR for more information" : "Could not create error file CQSTORE.ERR";
  if (display.ShowErrorWindow != nullptr) display.ShowErrorWindow(s.StoreError, message.c_str(), closing);
  if (s.StopHook != nullptr) {
    // Set before the hook runs, so that a store error inside it takes the early exit above instead
    // of starting the hook again.
    s.InFatalStop = 1;
    s.StopHook();
  }
  EndProgram(0);
}

// Returns only when StoreError is 0, so call it before another operation can change that value.
void StopOnIOError(const DataFile& file, int32_t recordNumber) {
  if (State().StoreError != 0) FatalStoreError(file.Name, recordNumber);
}

void StopWithError(const DataFile& file, int32_t recordNumber, int error) {
  // FatalStoreError takes the number from the state, not from a parameter, so it is stored first;
  // it has to fit in 16 bits.
  State().StoreError = static_cast<int16_t>(error);
  FatalStoreError(file.Name, recordNumber);
}

}  // namespace store
