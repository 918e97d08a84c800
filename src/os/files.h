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

#include <string>
#include <string_view>

namespace os {

// The whole file, bytes as they are.
int ReadWholeFile(const std::string& path, std::string& bytes);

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
// is replaced durably (ReplaceFile, through `path` + ".tmp"); a FIFO or a
// terminal is written straight into; "-" is standard output. Anything else
// (a symbolic link, a device, a folder, a socket) is refused and left as it
// is. Gives "" when written, else why not, as a phrase for "Cannot write
// PATH: ..." ("it is a symbolic link", "No space left on device").
std::string WriteOutputFile(const std::string& path, std::string_view bytes);

// Copies a file to a new one (`to` must not exist yet; it is never a link)
// and flushes the copy to disk. On a failure a partial copy is removed.
int CopyFileFlushed(const std::string& from, const std::string& to);
// The same from a file already open (read from its start), flushed only
// when asked.
int CopyOpenFile(int from, const std::string& to, bool flush);

// The change lock of a file: one byte far past any end the file can reach,
// locked with an open file description's lock (so two descriptors of one
// process exclude each other as two processes do). Its writers hold it
// alone while they write, waiting for it; readers hold it shared while they
// copy the file, and do not wait (EAGAIN when a writer holds it).
enum class ChangeLock { Alone, Shared, Free };
int LockChanges(int fd, ChangeLock mode);

}  // namespace os
