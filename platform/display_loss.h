// A window system that goes away under a running viewer.
#pragma once

namespace platform {

// From now on, losing the connection to the X server (the server stopped,
// the session ended) ends the program with one "duoview:" line on standard
// error naming the display, and exit code 4, the code of a setting that
// cannot be honoured, instead of the X library's own message and exit 1.
// Unfinished files are removed first. Does nothing when the window is not
// on X.
void endCleanlyWhenTheDisplayIsLost();

}  // namespace platform
