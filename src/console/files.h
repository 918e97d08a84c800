// Whole files in and out, with the steps that put them durably on disk.
// Every function gives 0 or the errno of the step that failed; EINTR is
// retried, never reported.
#pragma once

#include <string>
#include <string_view>

namespace console {

// The whole file, bytes as they are.
int ReadWholeFile(const std::string& path, std::string& bytes);

// Replaces the file at `path` in one step: the bytes go to `temporary` (a
// name beside it), which is flushed to disk and renamed over `path`; then
// the folder is flushed, so the rename itself lasts (that last flush is
// best effort: the file is already in place). On a failure the temporary
// file is removed and `path` is as it was.
int ReplaceFile(const std::string& path, const std::string& temporary, std::string_view bytes);

// Copies a file to a new one (`to` must not exist yet) and flushes the copy
// to disk. On a failure a partial copy is removed.
int CopyFileFlushed(const std::string& from, const std::string& to);

// Flushes a folder's entries to disk: what was created, renamed or removed
// in it.
int SyncFolder(const std::string& path);

}  // namespace console
