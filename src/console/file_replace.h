// Replacing a file durably: the new contents are written to a temporary file
// beside the target, flushed, renamed over the target, and the folder is
// flushed so that the rename itself survives a power loss. A failure or a
// kill at any step leaves the target as it was.
#pragma once

#include <string_view>

namespace console {

// Creates `name` as a new, empty file, open for reading and writing: what is
// there under the name (a stale file, or a link planted there) is removed
// first, and the file is then made with O_CREAT | O_EXCL | O_NOFOLLOW, so
// that nothing is ever written through a link. Gives the descriptor, or -1
// with errno set.
int CreateNewFile(const char* name);

// Flushes the folder that holds `path`, so that a file made, renamed or
// removed there stays so after a power loss. Gives 0 or the errno.
int FlushFolderOf(const char* path);

// Renames `from` over `to` in one step and flushes the folder that holds
// `to`. Gives 0 or the errno of the step that failed.
int RenameDurably(const char* from, const char* to);

// Writes `bytes` to the file `temporary` (in the target's folder, made new
// by CreateNewFile), flushes it to the disk, renames it over `target` and flushes the folder. Gives 0 or
// the errno of the step that failed; on a failure the temporary file is
// removed and the target is untouched.
int ReplaceFileWith(const char* target, const char* temporary, std::string_view bytes);

}  // namespace console
