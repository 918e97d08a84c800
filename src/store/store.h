// The indexed record store: files of fixed-length records with a free chain,
// B-tree index files over text keys sharing one 19-page cache, and the
// data-set operations that keep a data file and its index in step. This
// header is the contract: what a caller may call and what each result
// means. What stands under the store (the file layer) and the hooks of the
// tests are in store_hooks.h; the files' layouts in disk_format_internal.h.
//
// How the rest of the program uses it:
//   InitStore() once at start-up (it takes all the memory the store uses);
//   SetStopHook(close-the-data-set); open the data set (TAOpen, else
//   TACreate); TAInsert / TADelete / TAUpdate / TARead / TANext / TAPrev /
//   TARewind, testing StoreOK() right after each call (1 = found, filed,
//   deleted or stepped; 0 = not found, already on file, past an end);
//   TAClose at the end. Start-up first runs
//     ClosedCleanly -> (if not) CheckDataSet (of what the log touched,
//     where it may) -> (if not consistent and Repairable()) RepairDataSet
//     -> TAOpen.
//
// Failures. Not found, already on file and past an end are results, not
// errors. Every real failure inside the store (an I/O error, a file of the
// wrong shape) is fatal: the fatal stop beeps, shows an error window,
// writes CQSTORE.ERR, calls the stop hook and ends the program with exit
// code 0. The checker, the repair, ClosedCleanly and ProbeRecordSize say
// what is wrong instead, and stop only on an I/O error while repairing.
//
// Crash safety. A change that returned is on the disk: it went to a
// write-ahead log beside the data file (ESTIMATE.WAL beside ESTIMATE.DAT) as
// one checksummed batch, flushed before the call returned, and the next open
// (or the check, the repair, PlayLog) plays the log over the files after a
// crash, a kill or a power loss (log.cpp tells how). Where no log can be
// made, each change is written into the files in an order that a cut cannot
// spoil beyond what the repair mends (data_set.cpp).
//
// The files are assumed to be on a local file system, used by one copy of
// the program at a time (the program's lock sees to that); on a network
// folder, only by one operator at a time.
//
// No data-set operation allocates memory; the checker, the repair and the
// fatal stop may.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace store {

// ---------------------------------------------------------------- limits

constexpr int MaxDataRecSize = 4092;  // largest record size of a data file
constexpr int MinRecSize = 14;        // smallest: the file header
constexpr int MaxKeyLen = 80;         // longest key length of an index
constexpr int ItemsPerPage = 36;
constexpr int MinItems = 18;          // fewest items in a page other than the root
constexpr int BufferCount = 19;       // page buffers in the page stack
// Deepest tree the store builds or accepts. A tree of 8 levels holds at
// least 2 x 19^6 x 18 keys, far more than 32-bit record numbers can address;
// a deeper tree in a file means the file is damaged.
constexpr int MaxLevels = 8;

// Index page record size for a key length: 36 items of key length + 9 bytes
// after a 5-byte page head (3209 bytes for key length 80).
constexpr int IndexRecordSize(int keyLength) { return ItemsPerPage * (keyLength + 9) + 5; }

// --------------------------------------------------------------- errors

// Store error numbers besides the DOS and run-time I/O codes (1-204).
constexpr int kErrRecordTooLarge = 1000;    // "Record size is greater than MaxDataRecSize"
constexpr int kErrRecordTooSmall = 1001;    // "Record size is too small"
constexpr int kErrKeyTooLong = 1002;        // "Key length is greater than MaxKeyLen"
constexpr int kErrDataRecordSize = 1003;    // "Data File created with different record size"
constexpr int kErrIndexPageSize = 1004;     // "Index File created with different key or page size"
constexpr int kErrNoMemory = 1005;          // "Not enough memory for page stack"
constexpr int kErrFileDamaged = 1006;       // "File is damaged"
constexpr int kErrTreeTooDeep = 1007;       // "Index would grow deeper than MaxLevels"
constexpr int kErrFileFull = 1008;          // "File has no record number left"

// The text of a store error number or of an I/O code; empty for numbers in
// neither table.
const char* StoreErrorText(int errorNumber);
// The text of a DOS or run-time I/O error code; empty for codes not known.
const char* IOErrorText(int code);
// The DOS code for an errno value: ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3;
// EMFILE, ENFILE 4; EACCES, EPERM, EROFS, EISDIR, ETXTBSY 5; EBADF 6;
// ENOMEM 8; EXDEV 17; ENOSPC, EDQUOT, EFBIG 101; anything else gives `fallback`
// (100 for reading steps, 101 for writing ones).
int DosErrorCode(int errnoValue, int fallback);

// ------------------------------------------------------------------ keys

// A key: a length byte and up to 255 characters (8-bit codes). An index
// uses the first KeyLength characters; the operations that take a key by
// reference cut the caller's key to that length in place.
struct Key {
  uint8_t length = 0;
  uint8_t text[255] = {};
};

Key MakeKey(std::string_view text);                // cut to 255 characters
void SetKey(Key& key, std::string_view text);      // the same, in place
std::string_view KeyView(const Key& key);
inline bool operator==(const Key& a, const Key& b) { return KeyView(a) == KeyView(b); }

// ------------------------------------------------------------- data sets

// What the store keeps of an open data set (store_internal.h).
struct DataSetParts;
struct LogReport;  // below

// A data file with one index (no equal keys) whose keys point at its
// records, and the log that makes each change durable. The caller owns it
// and passes it to the operations below; what it holds is the store's.
class DataSet {
 public:
  DataSet();  // not open

 private:
  friend DataSetParts& Parts(DataSet& set);
  friend const DataSetParts& Parts(const DataSet& set);
  alignas(8) unsigned char parts_[1024];
};

// ------------------------------------------------------ store-wide state

uint8_t StoreOK();        // result of the last operation that reports one
int16_t StoreError();     // error number of the last checked step; 0 = none
int32_t CurrentRecNo();   // record found, added or stepped to by the last data-set operation
uint8_t InFatalStop();    // 1 while the stop hook runs

// Resets all store-wide state and makes the store's five allocations (page
// stack, use order, work record, the log's batch, the table a reading of a
// log fills); when one fails, error 1005 through the fatal stop. Runs before
// any other store operation. The stop display set below and the hooks of
// store_hooks.h survive it.
void InitStore();

// ------------------------------------------------------------ the fatal stop

// What the fatal stop needs from the program around it. The program
// installs the console versions at start-up; without them the stop draws
// nothing, takes the time from the system clock, and ends by throwing
// StoreStopped.
struct StopClock {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
};

struct StopDisplay {
  void (*ErrorTone)() = nullptr;
  // Draws the error window, writes the error number and message and the
  // closing line, waits for a key, and leaves the window on screen with
  // the whole screen as the output window again.
  void (*ShowErrorWindow)(int errorNumber, const char* message, const char* closingLine) = nullptr;
  void (*ReadClock)(StopClock& clock) = nullptr;
  // Ends the program; never returns.
  void (*EndProgram)(int exitCode) = nullptr;
};

struct StoreStopped {
  int exitCode = 0;
};

// What the last fatal stop met, as it began (before the stop hook ran, which
// may meet errors of its own): for a message that tells the truth.
struct StopReport {
  int errorNumber = 0;        // the store's error number (StoreError)
  int systemError = 0;        // the system's reason (errno) behind an I/O error; 0 when not known
  char fileName[67] = {};     // the file it was met on; "" for none
  bool reportWritten = false; // CQSTORE.ERR was written whole
};
const StopReport& LastStop();

void SetStopDisplay(const StopDisplay& display);

using StopProc = void (*)();
// Called once before a fatal stop; empty after InitStore.
void SetStopHook(StopProc hook);

// --------------------------------------------------------- data-set operations

// Names are cut to 66 characters. Record buffers hold at least RecSize
// bytes; the first 4 bytes of every stored record are reserved for the
// store's free chain, and callers keep them 0.

// Opens both files. StoreOK 1 when both opened; 0 when either could not be
// opened (StoreError = the DOS code, e.g. 2 for a missing file); when the
// data file opened but the index did not, the data file stays open. A file
// made with another record or page size (1003, 1004), shorter than one
// record (100) or of the wrong shape (1006) is a fatal stop. The log's
// batches for these files are played over both first (then flushed, and the
// log started afresh); a log that is missing, or never whole, is made afresh;
// one of other files, or damaged (played up to the damage), is set aside
// under a name of its own (LogFound says what was found) and a new one made;
// where none can be made the data set is used without one (NoLogReason); so
// it is beside a log it may not write that holds nothing to play (one that
// does is a fatal stop: File access denied).
// After a clean close (ClosedCleanly) the open reads the two headers and
// nothing else; otherwise it also walks both free chains.
void TAOpen(DataSet& set, const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength);
// TAOpen for a data set that is only read (an export beside other readers,
// a copy on a read-only medium): both files opened for reading only, the log
// neither played nor written (a check for reading, CheckAccess::ForReading,
// tells when it holds changes the files lack). Only TARead, TANext, TAPrev
// and TARewind may follow, then TAClose, which then writes nothing back; a
// change would fail as a write error.
void TAOpenForReading(DataSet& set, const char* dataName, uint16_t recSize, const char* indexName,
                      uint8_t keyLength);
// What TAOpen found in the log that was there: changes it played, or a log
// it set aside (LogTrouble says what).
const LogReport& LogFound(const DataSet& set);
// After TAOpen or TAOpenForReading gave StoreOK 0: the name of the file that
// could not be opened (the data file's, or the index's when the data file
// opened).
const char* UnopenedFileName(const DataSet& set);
// Makes both files empty, and the log. StoreOK 0 when the data file could not
// be made.
void TACreate(DataSet& set, const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength);
// Checkpoints and marks the log closed cleanly (nothing is written when
// nothing changed since the open); without a log, writes back the index pages
// and both headers. From the stop hook of a fatal stop the log is left as it
// is: it holds every change that had returned, and the next open plays it.
void TAClose(DataSet& set);
// Closes both files and the log writing nothing, as a kill leaves them: the
// log holds every change that returned, and the next open plays it. For a
// run that ends while a reader copying the files holds their change lock,
// which TAClose would wait for. Without a log, TAClose.
void TALeave(DataSet& set);
// StoreOK 1 when added; 0 when the key is already on file (nothing written).
void TAInsert(DataSet& set, const void* record, Key& key);
// StoreOK 1 when the record under the key was deleted; 0 when there was none.
void TADelete(DataSet& set, Key& key);
// StoreOK 1 when the record under the key was rewritten; 0 when there was none.
void TAUpdate(DataSet& set, const void* record, Key& key);
// Exact: the record under the key. Not exact: the first key not less than
// the search text, accepted only when it contains the search text (an empty
// search text is in every key); the key variable then holds the key found.
void TARead(DataSet& set, void* record, Key& key, bool exact);
// The next / previous record in key order, its key in the key variable;
// StoreOK 0 past the end, and the next call starts again at the other end.
void TANext(DataSet& set, void* record, Key& key);
void TAPrev(DataSet& set, void* record, Key& key);
// No position: the next TANext gives the first record, TAPrev the last.
void TARewind(DataSet& set);

// ------------------------------------------------------------------ the log

// The log beside a data file: its name with the extension WAL
// (ESTIMATE.WAL beside ESTIMATE.DAT).
std::string LogFileName(const char* dataName);

// What the log beside a data set holds, as a check, a play or an open
// found it. A log is played only over the files it was written for: what
// those held when its batches were written (a sum of their contents) must
// be what these hold, wherever they were copied to, and whatever their
// names, inodes and times.
struct LogReport {
  enum class Kind : uint8_t {
    None,        // no log, or one that holds no change
    Changes,     // `batches` whole batches for these files: changes that had returned
    OtherFiles,  // `batches` whole batches written for other files (what those held is not
                 // what these hold): never played
    Damaged,     // batch `failed` (0: the header) is not whole or holds what the files cannot
                 // (`how`), and `after` whole batches follow it, which cannot be played; the
                 // `batches` before it are for these files (unless `beforeForOtherFiles`)
    Unusable,    // something stands under the log's name that cannot be read (`systemError`)
  };
  enum class Failure : uint8_t { NotWhole, BeyondTheFiles, UnsoundHeader, TooManyEntries };
  Kind kind = Kind::None;
  int32_t batches = 0;
  int32_t failed = 0;
  int32_t after = 0;
  Failure how = Failure::NotWhole;
  bool beforeForOtherFiles = false;
  bool played = false;        // the `batches` were written into the files
  bool notEmptied = false;    // played, but the log could not be started afresh (`systemError`)
  int systemError = 0;        // errno: why it is unusable, or could not be emptied or kept aside
  char keptAs[67] = {};       // the name it was set aside under ("": it was not)
  // Changes that had returned and that no play can bring back.
  bool Lost() const { return kind == Kind::OtherFiles || kind == Kind::Damaged; }
};
// What is wrong with the log, as one sentence for the operator naming it
// (`logName`), with what was done about it; "" when nothing is.
std::string LogTrouble(const LogReport& report, const char* logName);

// Sets the log beside a data file aside under a name of its own (its name
// with .1, .2, ... after it, never one that stands), for a restore that puts
// other files in its place; a log the restore fails to replace the files
// under goes back with PutLogBack. Gives 0 and the name it was kept under
// ("" when there was no log), or the errno of why it could not be.
int SetLogAside(const char* dataName, std::string& keptAs);
int PutLogBack(const char* dataName, const std::string& keptAs);

// Why an open data set goes without a log ("" when it has one): a sentence
// for the operator. Each change then costs three flushes, and every start
// checks the whole data set.
std::string NoLogReason(const DataSet& set);
// For a data set that is not open: why a run would go without a log, when
// there is none beside the data file ("" when there is one or one could be
// made: a file of a log's size is made beside the data file and removed).
std::string NoLogReason(const char* dataName);

// --------------------------------------------------- replacing a data set

// Another data set put in place of this one (a restore) as one step,
// whatever cuts it. Its files are made whole beside this one's under names
// of their own and flushed; DecideReplacement then makes a marker beside
// them, durably. Until the marker stands nothing of this data set has
// changed, and its log, with every change that returned, is still beside it;
// once it stands, the other data set is this one: FinishReplacement renames
// each new file that still stands over its name, however often it is cut
// short and run again. Every run that takes the data set runs
// FinishReplacement first, under the data set's lock held alone.
struct FileSwap {
  const char* fresh;  // the new file, beside the data set
  const char* name;   // the name it takes
};
struct Replacement {
  const char* marker;     // stands from the decision until every file is in place
  const char* dataName;   // the data file replaced: its log goes with it
  const FileSwap* swaps;  // in the order they are renamed
  int count;
};
// Makes the marker: 0 once it stands (the replacement is decided), else the
// DOS code of the failure, nothing having changed. The new files must be
// flushed before.
int DecideReplacement(const Replacement& replacement);
// Whether a decided replacement waits to be finished: the marker stands.
bool ReplacementDecided(const Replacement& replacement);
// Nothing when no marker stands. Else, while a new file stands, the log
// beside the data file (the replaced files' own: no run opens the data set
// before the replacement is finished) is set aside under a name of its own
// (`keptLogAs`, "" when there was none), and each new file that stands is
// renamed over its name; the marker goes last. 0, or the DOS code of the
// step that failed (the marker then stays, and the next run carries on).
int FinishReplacement(const Replacement& replacement, std::string& keptLogAs);

// ------------------------------------------------------------- progress

// Long work on a whole data set (the check, the repair, playing a log and
// telling whose files it was written for) says how far it has come: `done`
// of `total` records read, now and then (at most once a permille, and once
// at its end), through the procedure set here; none by default. Survives
// InitStore.
using ProgressProc = void (*)(void* context, int64_t done, int64_t total);
void SetProgressProc(ProgressProc proc, void* context);

// ------------------------------------------------------- checker and repair

// The key of a stored record, e.g. for estimates the project name at bytes
// 4..84 (a length byte, then up to 80 characters; a length byte above 80 is
// taken as 80). It reads no byte past the record's first kKeyReach (its
// link, and a key of up to 255 characters with its length byte), so that
// the checker reads only those of a record it needs no more of.
using KeyFunction = void (*)(const uint8_t* record, Key& key);
constexpr int kKeyReach = 4 + 1 + 255;

enum class CheckProblem : uint8_t {
  None,
  DataFileMissing,       // the data file cannot be opened (reason gives the DOS code)
  DataRecordSize,        // the data file was made with another record size
  DataFileTooShort,      // the data file is shorter than one record
  DataFileDamaged,       // data header or free chain of the wrong shape
  IndexFileMissing,      // there is no index file
  IndexFileNoAccess,     // the index file is there but cannot be opened for writing
  IndexPageSize,         // the index was made with another key length or page size
  IndexFileDamaged,      // index header, free chain or tree of the wrong shape
  RecordNotIndexed,      // a live record the index lacks: what a change cut short leaves
  KeyWithoutRecord,      // a key naming a free or missing record, or one holding another key
  FreeRecordOffChain,    // a record that reads as free (a change cut short) but is not on the chain
  RecordLinkDamaged,     // a live record whose link (its first 4 bytes) is not 0
  FreeRecordNotCleared,  // a record on the free chain that still holds data (a filing cut short)
  LogUnusable,           // something stands under the log's name that cannot be read as a log (a folder)
};

struct CheckResult {
  CheckProblem problem = CheckProblem::None;
  std::string reason;  // what is wrong, for the operator or a log; empty when consistent
  int32_t records = 0; // when consistent: the live records, every one indexed
  bool whole = true;   // every record was read; false: only what the log touched (CheckScope)
  LogReport log;       // what the log holds (its changes are in what was judged)
  bool Consistent() const { return problem == CheckProblem::None; }
  // Everything but a data file that is missing, foreign or too short, an
  // index the program may not write, or a log that cannot be read, can be
  // repaired.
  bool Repairable() const {
    return problem != CheckProblem::DataFileMissing && problem != CheckProblem::DataRecordSize &&
           problem != CheckProblem::DataFileTooShort && problem != CheckProblem::IndexFileNoAccess &&
           problem != CheckProblem::LogUnusable;
  }
};

// Validates a closed data set without changing it and without a fatal
// stop: both headers; both free chains (inside the file, no loop, FreeCount
// long); every tree page in key order and within its fill bounds, leaves at
// one depth, no page both in the tree and free, no page in neither; every
// key pointing at a live record whose key (by keyOf) equals it; every live
// record indexed. Reads the files through the file layer.
//
// Both files are read as the log's batches for them will leave them once
// TAOpen (or PlayLog, or the repair) has played them; `log` tells what the
// log holds (batches of other files, or after damage, are not read in).
// For a data set that is about to be changed (the program's start-up, a
// repair) the index is opened as it would be for changing it, so an index
// the program may not write is IndexFileNoAccess. A check that only reads
// (ForReading) opens every file for reading only.
//
// The start after a run that did not close (WhatTheLogTouched) reads of the
// data file only what the log's batches touched, where the log may stand for
// the rest: its header vouches for the files as a clean close left them
// (LogHeader's Vouched: this program closed them at least once, and only its
// logged changes came since), and its batches are whole and for these very
// files, told by their identities with no pass over them (the files its
// header named, changed since only as its run changes them, each record it
// touched holding what the run left there: what a kill leaves, and what a
// power loss leaves when no write was lost). Then both headers and chains
// and the whole tree are checked as ever, the records that touched pages
// name and the touched records are judged, and a count stands for the rest
// (checker.cpp); what it cannot see is damage to a record the log never
// touched, which the vouching close would have left whole. Anywhere else (no
// log, a damaged one, one of a set not closed since its log was made, files
// copied or written since, writes lost) the whole set is read, as for Whole:
// the check and the repair always read it whole.
enum class CheckAccess : uint8_t { ForChanges, ForReading };
enum class CheckScope : uint8_t { Whole, WhatTheLogTouched };
CheckResult CheckDataSet(const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength,
                         KeyFunction keyOf, CheckAccess access = CheckAccess::ForChanges,
                         CheckScope scope = CheckScope::Whole);

struct RepairResult {
  bool repaired = false;
  std::string reason;             // why not, when not repaired: a sentence for the operator
  int32_t liveRecords = 0;
  int32_t freeRecords = 0;
  int32_t droppedDuplicates = 0;  // live records whose key another record already had; freed
  int32_t setAside = 0;           // records set free that held data, appended to setAsideFile
  char setAsideFile[67] = {};     // the data file's name with the extension LOST
  LogReport log;                  // what the log held, and what was done with it (PlayLog)
};

// Rebuilds a closed data set's free chain and index from the data file
// alone. The log's batches for these files are played over both first
// (changes that had returned; PlayLog).
// Each record is judged free or live by the rule the checker uses (a record
// on the chain or whose link is the chain's head is free; a live record's
// damaged link is set back to 0; see file_check_internal.h); every live record is
// indexed under keyOf(record). Of several live records with one key, the
// lowest-numbered is kept and the others are freed. A record set free that
// still holds data is never lost in silence: it is appended whole to the
// data file's name with the extension LOST (ESTIMATE.LOST) first, unless
// the same bytes are there already (a repair cut short and run again). The data
// file's chain and header are written and flushed next; the index is built
// in a temporary file (the index name with its last character replaced by
// '$') and renamed over the index, so a repair interrupted by a crash can
// simply run again. Not repaired (no change) when the data file cannot be
// opened, was made with another record size or is shorter than one record,
// or when the temporary index or the lost-records file cannot be made. An
// I/O failure while repairing is a fatal stop.
RepairResult RepairDataSet(const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength,
                           KeyFunction keyOf);

// Plays the log's batches over a closed data set's files (changes that had
// returned, which only the log held after a run that did not close), then
// flushes both and starts the log afresh, holding nothing. A log of other
// files is not played, and a damaged one only up to the damage; either is
// then set aside under a name of its own (keptAs), never overwritten. For a
// data set checked to be changed without TAOpen (a repair that finds
// nothing else wrong), so that the files alone hold every change; the report
// says what was played (batches, played) and what else was done. I/O errors
// are fatal.
LogReport PlayLog(const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength);

// Whether the data set was last closed by TAClose and nothing has touched it
// since: the log's header says so, no batch follows it, and both files are
// the ones it names, with the identities they had then. Reads two blocks of
// the log and the identities of both files; changes nothing. Whenever it
// gives false, the start-up runs the check (and the repair if needed).
bool ClosedCleanly(const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength);

// Reads the record size stored in a file's header without opening it as a
// data set and without a fatal stop: gives 0 and the size, or the DOS code
// when the file cannot be opened, or 100 when it is shorter than a header.
// (An index's size is IndexRecordSize(its key length).)
int ProbeRecordSize(const char* name, int32_t& recSize);

}  // namespace store
