// Standard input, output and error that a program was started without.
#pragma once

namespace platform {

// Puts /dev/null, opened for reading only, in place of each closed
// descriptor 0, 1 or 2, so that no file the program opens later can become
// one of them (a prompt must never read the figure file, nor an error line
// land in a snapshot). A closed standard input then reads as its end, and a
// write to a closed standard output or error still fails as before. Call it
// first, before anything is opened.
void fillClosedStandardDescriptors();

}  // namespace platform
