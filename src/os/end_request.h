// The program told to end (SIGHUP, SIGTERM or SIGINT while the screens run).
//
// The terminal's signal handler notes the request here as well as in its
// own flag, so that a wait on the outside world (a program handed a
// printout, a FIFO or a device that takes it slowly) gives up at once
// instead of holding the end back for as long as its time limit: the
// screens then end in order at their next key wait.
#pragma once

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

}  // namespace os
