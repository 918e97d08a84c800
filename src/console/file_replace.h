// Replacing a file durably: the new contents are written to a temporary file
// beside the target, flushed, renamed over the target, and the folder is
// flushed so that the rename itself survives a power loss. A failure or a
// kill at any step leaves the target as it was.
#pragma once

#include <string_view>

namespace console {

// Renames `from` over `to` in one step and flushes the folder that holds
// `to`. Gives 0 or the errno of the step that failed.
int RenameDurably(const char* from, const char* to);

// Writes `bytes` to the file `temporary` (in the target's folder), flushes
// it to the disk, renames it over `target` and flushes the folder. Gives 0 or
// the errno of the step that failed; on a failure the temporary file is
// removed and the target is untouched.
int ReplaceFileWith(const char* target, const char* temporary, std::string_view bytes);

}  // namespace console
