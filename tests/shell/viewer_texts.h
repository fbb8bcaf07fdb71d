// The viewer's fixed texts, spelled out here character by character, so a
// changed text in the code is caught.
#pragma once

#include <string>

namespace viewer_texts {

// Expected as the whole of standard output, with exit code 3, when the program runs without
// arguments, so the leading newline and the blank line at the end count too. Adjacent literals
// join with nothing between them: each line must carry its own "\n".
inline const std::string usage =
    "\nusage: DUOVIEW  figurefile\n\n"
    "  where figurefile contains the following information:\n\n"
    "d    (integer)  distance to object (tenth of a millimeter)\n"
    "s    (float)    magnification factor\n"
    "n    (integer)  number of points\n\n"
    "  following lines: points in the format\n\n"
    "x y z Cmd\n\n"
    "  where x, y, and z are integer coordinates or displacements\n"
    "  and Cmd is one of the following:\n\n"
    "M    move to (absolute)\n"
    "L    line to (absolute)\n"
    "m    move to (relative)\n"
    "l    line to (relative)\n\n";

// One copy is expected per help key, back to back, so three help keys give exactly three copies.
inline const std::string keyHelp =
    "4, 6, 8, 2, 9, 3    turn\n\n"
    "7                   original position\n\n"
    "+                   fast turns\n\n"
    "-                   slow turns\n\n"
    "/                   shrink\n\n"
    "*                   enhance\n\n"
    "0                   move away\n\n"
    ".                   move closer\n\n"
    "Enter               change distance between eyes\n\n"
    "ESC, q, Ctrl-C      exit\n\n\n\n"
    "Press any key to continue ...\n";

}  // namespace viewer_texts
