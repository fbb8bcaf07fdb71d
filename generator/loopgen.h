// The loopgen program: usage check, dialogue, parameters, curve, output.
#pragma once

#include <string>
#include <vector>

#include "generator/answers.h"

namespace generator {

// The parameters as the old command line had them: runs of codes above 32,
// whatever the shell made of the words (so "5000 1.5" quoted is two).
std::vector<std::string> commandParameters(const std::vector<std::string>& arguments);

// Runs the whole program with `answers` as standard input and `consoleFd`
// as standard output; returns the exit code. Run-time errors have written
// their message to the console by then.
int runLoopgen(const std::vector<std::string>& parameters, AnswerReader& answers, int consoleFd);

// Ctrl-C from now on ends the program with exit code 255 and no message.
void installBreakHandler();

// What main does: the break handler, standard input and output, the run.
int loopgenMain(int argc, char** argv);

}  // namespace generator
