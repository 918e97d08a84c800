// The program told to end (SIGHUP, SIGTERM or SIGINT while the screens run).
//
// The terminal's signal handler notes the request here as well as in its
// own flag, so that a wait on the outside world (a program handed a
// printout, a FIFO or a device that takes it slowly) gives up at once
// instead of holding the end back for as long as its time limit: the
// screens then end in order at their next key wait.
//
// A command outside the screens has no wait to act in, and may be in the
// middle of copying a large file: on SIGHUP, SIGTERM or SIGINT it ends at
// once, as the signal's default action ends a program (a shell gives it the
// status 128 + the signal's number), but first removes what it made for its
// own use and has not put in place (RemovedIfEnded). Everything it leaves
// otherwise is what a kill leaves, which the data set and the outputs are
// made to survive.
#pragma once

#include <string>

namespace os {

// Makes the pipe the request is signalled through and forgets an earlier
// request; call before the handler that notes one is installed.
void PrepareEndRequest();
// Safe in a signal handler: sets the flag and wakes whoever waits on the fd.
void NoteEndRequest();
bool EndRequested();
// Readable once an end has been requested (never drained); -1 when no pipe
// could be made, and then only EndRequested tells.
int EndRequestFd();

// For a command: from now on SIGHUP, SIGTERM and SIGINT end it as said
// above. A signal that was ignored when the program started (nohup, a
// background job) stays ignored.
void EndCommandOnSignals();

// A file, or a folder with what is in it (two levels of folders deep), that
// the command removes if a signal ends it while this lives and has not been
// told Keep: a copy in the temporary folder, files made beside a target
// before they take its name. The path is taken as it stands now (made
// absolute), so that entering another folder does not change it. At most
// 16 at a time; a path longer than 4095 bytes, or one past those, is not
// marked. The handler only calls what a signal handler may (unlink, rmdir,
// getdents).
class RemovedIfEnded {
 public:
  RemovedIfEnded() = default;
  explicit RemovedIfEnded(const std::string& path) { Mark(path); }
  ~RemovedIfEnded() { Keep(); }
  RemovedIfEnded(RemovedIfEnded&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  RemovedIfEnded& operator=(RemovedIfEnded&& other) noexcept;
  RemovedIfEnded(const RemovedIfEnded&) = delete;
  RemovedIfEnded& operator=(const RemovedIfEnded&) = delete;
  // Marks the path (the one marked before is kept).
  void Mark(const std::string& path);
  // No longer removed: put in place, or removed by the command itself.
  void Keep();

 private:
  int slot_ = -1;
};

}  // namespace os
