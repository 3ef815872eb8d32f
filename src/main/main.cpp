// main.cpp - placeholder until the run sequence lands.
#include "main/main.h"

namespace korvel {

int runKorvel(int, char**) { return 0; }
void parseArgs(int, char**) {}
void showCredits() {}
void showUsage() {}

} // namespace korvel
