// main.h - start-up, the option passes and the run sequence.
#pragma once

namespace korvel {

// The whole run; returns the process exit status.
int runKorvel(int argc, char** argv);
// One pass over the options; throws FatalError (usage text, status -1) on a bad one.
void parseArgs(int argc, char** argv);
void showCredits();
void showUsage();

} // namespace korvel
