// The figure file of the generator's worked example: Radius 100, Div 8,
// frequencies 1, 2, 3, phases 90, 0, 0, default distance and magnification.
#pragma once

#include <string>

namespace generator {

inline const std::string workedExampleText =
    "10000\r\n"
    " 2.00000000000000E+0000\r\n"
    "9\r\n"
    "100 0 0 M\r\n"
    "71 100 71 L\r\n"
    "0 0 -100 L\r\n"
    "-71 -100 71 L\r\n"
    "-100 0 0 L\r\n"
    "-71 100 -71 L\r\n"
    "0 0 100 L\r\n"
    "71 -100 -71 L\r\n"
    "100 0 0 L\r\n";

}  // namespace generator
