// Whole files in and out, and the steps that put them durably on disk.
//
// A file the program replaces is written to a temporary file beside it,
// flushed, renamed over it, and the folder flushed so that the rename itself
// survives a power loss: a failure or a kill at any step leaves the old file
// whole. Nothing here ever writes through a symbolic link: files it creates
// are made new (O_CREAT | O_EXCL | O_NOFOLLOW, after removing whatever
// stood under the name). Every function gives 0 or the errno of the step
// that failed; EINTR is retried, never reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/end_request.h"

namespace os {

// The whole file, bytes as they are.
int ReadWholeFile(const std::string& path, std::string& bytes);

// Reads an input the user named (a file to import): only a regular file,
// and only up to `most` bytes, so that a device (/dev/zero), a FIFO (opened
// without waiting for a writer) or a file of any size can neither hang the
// program nor fill its memory. Gives "" when read, else why not, as a
// phrase for "Cannot read PATH: ..." ("it is a FIFO, not a regular file",
// "it is longer than 1048576 bytes", "No such file or directory").
std::string ReadInputFile(const std::string& path, size_t most, std::string& bytes);

// Creates `name` as a new, empty file, open for reading and writing: what is
// there under the name (a stale file, or a link planted there) is removed
// first. Gives the descriptor, or -1 with errno set.
int CreateNewFile(const char* name);

// Flushes a folder's entries to disk (what was created, renamed or removed
// in it); FlushFolderOf flushes the folder that holds `path`.
int FlushFolder(const std::string& folder);
int FlushFolderOf(const std::string& path);

// Renames `from` over `to` in one step and flushes the folder that holds `to`.
int RenameDurably(const char* from, const char* to);

// Replaces `path` with `bytes` through the file `temporary` beside it (made
// new by CreateNewFile), flushed, renamed over `path`, the folder flushed
// where it can be. On a failure the temporary file is removed and `path` is
// as it was.
int ReplaceFile(const std::string& path, const std::string& temporary, std::string_view bytes);

// Writes an output the program makes for the user (an export, a PDF) to a
// path the user named: a regular file, or a name where nothing stands yet,
// is replaced durably, as ReplaceFile does but through a new file of its own
// (see OpenOutput); a FIFO or a terminal is written straight into; "-" is
// standard output. Anything else
// (a symbolic link, a device, a folder, a socket) is refused and left as it
// is. Gives "" when written, else why not, as a phrase for "Cannot write
// PATH: ..." ("it is a symbolic link", "No space left on device").
//
// With a deadline (the screens, which must never hang on a path), a FIFO
// that no program reads is refused at once and a FIFO or terminal that
// takes the bytes slowly is written into up to the deadline (WriteBefore);
// without one, the write waits as a command's output does.
std::string WriteOutputFile(const std::string& path, std::string_view bytes,
                            std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// The same written as it goes, for an output too long to gather first (an
// export): OpenOutput takes the path by the same rules (a regular file, or a
// name where nothing stands yet, gets its bytes in a new file of this run's
// own, unnamed in the path's folder where the file system allows, so that
// two runs writing one path never write into each other's; a FIFO or a terminal is written straight into, waiting as a
// command's output does; "-" is standard output; anything else is refused
// before a byte is written), WriteOutput writes each piece, FinishOutput puts
// the file in place (flushed, renamed over the path, the folder flushed) or
// closes the FIFO or terminal, and AbandonOutput ends it without putting
// anything in place (the temporary file removed; bytes already written
// into a FIFO, a terminal or standard output stay written).
//
// A run killed between naming its new file beside the path (PATH.PID-N.tmp)
// and renaming it over the path leaves that name behind; the next output to
// the path removes such names of runs that are no more, and a run ended by
// a signal removes its own (end_request.h).
//
// With a FIFO wait (not 0), a FIFO is waited for no longer than that for a
// program to open it for reading, and each write into it no longer than
// that for the reader to take room (WriteBefore), so that an output nobody
// reads never holds a command for ever; a request to end stops either wait.
struct Output {
  int fd = -1;
  std::string path;       // the target
  bool replacing = false;  // a new file put in place at the end, not written straight into
  std::string temporary;   // the new file's name, where it has one (see OpenOutput)
  RemovedIfEnded named;    // that name, removed if a signal ends the run
  bool standard = false;  // standard output, never closed here
  int error = 0;          // the errno of the first failed write; later writes write nothing
  std::chrono::milliseconds fifoWait{0};  // for a FIFO: how long each open and write may wait; 0 without end
};
// "" when open, else why not, as WriteOutputFile says it.
std::string OpenOutput(const std::string& path, Output& out,
                       std::chrono::milliseconds fifoWait = std::chrono::milliseconds(0));
// 0 or the errno of the write that failed (then and after).
int WriteOutput(Output& out, std::string_view bytes);
// "" when the output is whole where it belongs, else why not (the target as
// it was, for a file).
std::string FinishOutput(Output& out);
void AbandonOutput(Output& out);

// Writes all of `bytes` to `fd`, which it makes non-blocking, waiting for
// room up to `deadline` and no longer than until the program is told to end
// (os/end_request.h). 0 when all is written; else the errno of the failed
// write (EPIPE when no reader is left: SIGPIPE is not raised), ETIMEDOUT
// past the deadline, ECANCELED once the end is requested.
int WriteBefore(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline);
// A phrase for WriteBefore's errors: ETIMEDOUT and ECANCELED in the words of
// a write, not of a network.
std::string WriteErrorText(int error);

// Copies a file to a new one (`to` must not exist yet; it is never a link)
// and flushes the copy to disk. On a failure a partial copy is removed.
int CopyFileFlushed(const std::string& from, const std::string& to);
// The same from a file already open (read from its start), flushed only
// when asked; `copied`, when given, hears the bytes copied so far now and
// then.
int CopyOpenFile(int from, const std::string& to, bool flush,
                 const std::function<void(int64_t copied)>& copied = nullptr);

// The change lock of a file: one byte far past any end the file can reach,
// locked with an open file description's lock (so two descriptors of one
// process exclude each other as two processes do). Its writers hold it
// alone while they write, waiting for it; readers hold it shared while they
// copy the file, and do not wait (EAGAIN when a writer holds it).
enum class ChangeLock { Alone, Shared, Free };
int LockChanges(int fd, ChangeLock mode);
// Whether another open file description holds the change lock (shared or
// alone) now; never waits.
bool ChangesLockedElsewhere(int fd);

// Marks beside a file's own lock (flock), each a byte after the change
// lock's, held shared (never waiting) by an open file description: a
// reader marks itself for as long as it holds the file's lock shared, so
// that one who finds that lock taken can tell readers (who end soon) from
// a holder who keeps it; one who waits for the readers marks that it waits,
// so that readers who come after it do not take the lock before it.
// ChangeWaiter is the same for the change lock: a change that waits for
// readers copying the file marks it, and a reader that finds it marked does
// not start a copy. Marked tells whether another open file description
// holds the mark.
enum class Mark { Reader, Waiter, ChangeWaiter };
int SetMark(int fd, Mark mark);
int ClearMark(int fd, Mark mark);
bool Marked(int fd, Mark mark);

// The folder for scratch files: TMPDIR when it is set and not empty (as
// mktemp(1) takes it), else /tmp. Not checked here: whoever makes a file
// there says why it could not (a TMPDIR missing, or a file).
std::string TemporaryFolder();

}  // namespace os
