#pragma once
// The shell's "open": hands a web address or a file to the desktop's opener
// (xdg-open), detached, so the caller never waits for the browser. A missing
// opener or one that fails reports nothing, as callers ignore the result.

namespace os {

/// Opens `target` with xdg-open; null or "" does nothing and returns 0; 1 once the opener was started.
/// $SWIRLBENCH_OPENER, when set, names the command used instead (tests). Any thread.
int shellOpen(const char* target);

}  // namespace os
