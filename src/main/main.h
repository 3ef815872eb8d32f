// main.h - start-up, the option passes and the run sequence.
#pragma once

#include <string>

namespace korvel {

// The whole run; returns the process exit status (0 after a render, -1 for command-line
// and scene errors, 1 for the failures of the hierarchy build and the search).
int runKorvel(int argc, char** argv);
// One pass over the options; throws FatalError (usage text, status -1) on a bad one.
void parseArgs(int argc, char** argv);
void showCredits();
void showUsage();
// The text showUsage prints; also the report of every command-line error.
const std::string& usageText();

} // namespace korvel
