// main.h - start-up, the option passes and the run sequence.
#pragma once

#include <functional>
#include <string>

#include "scene/error.h"

namespace korvel {

// The program: reopens closed standard descriptors on /dev/null, watches the terminating
// signals (main/process.h), then runs runKorvel.
int runProgram(int argc, char** argv);

// The whole run; returns the process exit status (0 after a render or --version, -1 for
// command-line and scene errors, 1 for the failures of the hierarchy build and the search).
// RENDER, when given, takes the place of doTrace once the hierarchy is built (korvel-mpi
// renders on several processes); what it throws is reported as doTrace's failures are.
int runKorvel(int argc, char** argv, const std::function<void()>& render = {});

// A refused command line: the report is the usage text (status -1); `complaint` names the
// wrong argument in one line for standard error, and is empty for a help request.
struct UsageError : FatalError {
    std::string complaint;
};

// Thrown by the option pass when it meets --version.
struct VersionRequest {};

// One pass over the options; throws UsageError on a bad one and VersionRequest on
// --version. A scene file named without -i is read when the pass meets no -i.
void parseArgs(int argc, char** argv);
// Refuses a --region that does not lie inside the picture the scene and the options give
// (UsageError); a picture size that is not positive is left for the render to report.
void checkRegion();
void showCredits();
void showUsage();
// The text showUsage prints; also the report of every command-line error.
const std::string& usageText();

} // namespace korvel
