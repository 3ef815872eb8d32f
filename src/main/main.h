// main.h - start-up, the option passes and the run sequence.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "scene/settings.h"

#include "scene/error.h"

namespace korvel {

// The program: reopens closed standard descriptors on /dev/null, watches the terminating
// signals (main/process.h), then runs runKorvel.
int runProgram(int argc, char** argv);

// A refused command line: the report is the usage text (status -1); `complaint` names the
// wrong argument in one line for standard error, and is empty for a help request.
struct UsageError : FatalError {
    std::string complaint;
};

// What the command line asks for. The settings it names are applied over the scene's
// settings block (applyTo); the rest is for the run itself.
struct Options {
    bool version = false;             /**< --version: print the version, nothing else */
    std::optional<UsageError> refused; /**< the first wrong argument (or a help request); what came before it is kept */
    std::string input;                /**< the scene file */
    std::optional<std::string> outputName;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<int> antialias;
    std::optional<int> adaptDistance;
    std::optional<int> queueSize;
    std::optional<int> imageType;
    bool jitter = false;
    int threads = 0; /**< 0 when not given */
    bool stats = false;
    bool fastSearch = false; /**< --fast-search */
    bool quiet = false;
    std::optional<PictureArea> region;
    std::string regionWords; /**< the --region values as typed, for its report */
    // Console notes the options give (" Defaulting priority queue size to 100"), printed
    // where the options are applied.
    std::vector<std::string> notes;

    void applyTo(RenderSettings& settings) const;
};

// The options of a command line. Reads them in order and stops at --version or at the first
// wrong one (`refused`); prints nothing and touches nothing else. A scene file named
// without -i is read when there is no -i.
Options parseOptions(int argc, char** argv);

// Refuses a --region that does not lie inside the picture `settings` give (UsageError); a
// picture size that is not positive is left for the render to report.
void checkRegion(const Options& options, const RenderSettings& settings);

// What korvel-mpi renders in place of doTrace once the hierarchy is built; it returns the
// statistics block to print (empty when none was asked for), as doTrace does.
using RenderHook = std::function<std::string(const Scene& scene, const RenderSettings& settings)>;

// The whole run; returns the process exit status (0 after a render or --version, -1 for
// command-line and scene errors, 1 for the failures of the hierarchy build and the search).
// RENDER, when given, takes the place of doTrace (korvel-mpi renders on several processes);
// what it throws is reported as doTrace's failures are. `consoleForwarded`: the console is
// a launcher's pseudo-terminal, drawn on as on a file. `defaultThreads`, when not 0, is the
// number of threads the hierarchy is built on when --threads does not say (processes that
// share a host share its threads).
int runKorvel(int argc, char** argv, const RenderHook& render = {}, bool consoleForwarded = false,
              int defaultThreads = 0);

void showCredits();
void showUsage();
// The text showUsage prints; also the report of every command-line error.
const std::string& usageText();

} // namespace korvel
