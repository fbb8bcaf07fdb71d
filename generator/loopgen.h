// The loopgen program: usage check, dialogue, parameters, curve, output.
#pragma once

#include <string>
#include <vector>

#include "generator/answers.h"

namespace generator {

// Runs the whole program with `answers` as standard input and `consoleFd`
// as standard output; returns the exit code. Run-time errors have written
// their message to the console by then, and their cause to standard error.
int runLoopgen(const std::vector<std::string>& parameters, AnswerReader& answers, int consoleFd);

// What main does: missing standard descriptors filled, the signal
// handlers, standard input and output, the run.
int loopgenMain(int argc, char** argv);

}  // namespace generator
