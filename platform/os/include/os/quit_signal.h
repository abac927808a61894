#pragma once
// SIGINT and SIGTERM as a request to quit. Once catchQuitSignals has run,
// either signal only raises a process-wide flag and makes a descriptor
// readable; the waits of this library look at them: the main thread's
// message pump posts WM_CLOSE (as the close box does), a running dialog or
// message box ends as if closed, and a socket wait gives up. So a signal
// ends the program in any phase within a fraction of a second, through its
// own teardown, and the program tells a quit from a normal end by asking
// quitRequested.
//
// The handlers are installed before video starts; SDL then leaves both
// signals alone (it only takes signals that still have their default action).

namespace os {

/// Installs SIGINT and SIGTERM handlers (SA_RESTART). Main thread, before video starts; again does nothing.
void catchQuitSignals();
/// True once SIGINT or SIGTERM arrived after catchQuitSignals, or requestQuit ran. Any thread.
bool quitRequested();
/// Raises the request as a signal would. Any thread, also inside a signal handler.
void requestQuit();
/// A descriptor that stays readable once quit is requested, for poll beside
/// others; -1 before catchQuitSignals. Any thread.
int quitWakeFd();

}  // namespace os
