// main.cpp - start-up values, the banner, the two option passes and the order of a run.
#include "main/main.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "accel/bound.h"
#include "main/process.h"
#include "main/trace.h"
#include "mesh/model.h"
#include "parser/parser.h"
#include "parser/reader.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/error.h"

namespace korvel {

namespace {

#define KORVEL_VERSION "0.1 beta 14"

const char* const kCredits = "\n KORVEL v" KORVEL_VERSION " (linux-mipsEEel) - (c) the KORVEL developers\n";
const char* const kVersion = "korvel " KORVEL_VERSION "\n";

// A plain array: constant-initialised, so usable before any dynamic initialiser runs.
const char kUsage[] =
    "\n Usage: korvel [options] scenefile [...]\n\n"
    " Example: korvel -i scene.kvl\n\n"
    " Options:\n"
    "  -i/--input         filename    read filename as input\n"
    "  -o/--ouput         filename    write output to 'filename' (no extension)\n"
    "  -w/--width         integer     specify with of the output image\n"
    "  -h/--height        integer     specify height of the output image\n"
    "  -r/--resolution    int int     specify width and height of the output image\n"
    "  -j/--jitter                    activate jittering\n"
    "  -aaa/--aaadatpive  double      activate adaptive anti-aliasing\n"
    "  -aaq/--aaquick                 activate quick anti-aliasing\n"
    "  -aan/--aanone                  deactivate anti-aliasing\n"
    "  -tga/--tga                     TGA output image\n"
    "  -bmp/--bmp                     BMP output image\n"
    "  -ppm/--ppm                     PPM output image\n"
    "  --png                          PNG output image\n"
    "  --threads          integer     render on that many threads\n"
    "  --stats                        print render statistics\n"
    "  --quiet                        print nothing but errors\n"
    "  --version                      print the version and exit\n"
    "  -?/--help                      this help message\n\n"
    " Report bugs to:         bugs@korvel.invalid\n"
    " Send suggestions to:    ideas@korvel.invalid\n";

enum class Option { Output, Input, Adaptive, PQSize, Quick, NoAntialias, Jitter, Resolution, Width, Height,
                    Tga, Bmp, Ppm, Png, Exr, Png16, Threads, Region, Stats, Quiet, Version, FastSearch };

struct OptionName {
    const char* shortName; /**< null for an option that has only the long form */
    const char* longName;
    Option option;
};

// Names are compared exactly and case-sensitively. -pqs and --region work but are not in
// the usage text; --ouput and --aaadatpive are the spellings the usage text shows.
constexpr OptionName kOptions[] = {
    {"-o", "--output", Option::Output},          {"-i", "--input", Option::Input},
    {"-aaa", "--aaadaptive", Option::Adaptive},  {"-pqs", "--pqsize", Option::PQSize},
    {"-aaq", "--aaquick", Option::Quick},        {"-aan", "--aanone", Option::NoAntialias},
    {"-j", "--jitter", Option::Jitter},          {"-r", "--resolution", Option::Resolution},
    {"-w", "--width", Option::Width},            {"-h", "--height", Option::Height},
    {"-tga", "--tga", Option::Tga},              {"-bmp", "--bmp", Option::Bmp},
    {"-ppm", "--ppm", Option::Ppm},              {nullptr, "--png", Option::Png},
    {nullptr, "--threads", Option::Threads},     {nullptr, "--ouput", Option::Output},
    {nullptr, "--aaadatpive", Option::Adaptive}, {nullptr, "--stats", Option::Stats},
    {nullptr, "--quiet", Option::Quiet},         {nullptr, "--version", Option::Version},
    {nullptr, "--region", Option::Region},       {nullptr, "--exr", Option::Exr},
    {nullptr, "--png16", Option::Png16},         {nullptr, "--fast-search", Option::FastSearch},
};

// The usage text as the report of a refused command line; COMPLAINT (empty for a help
// request) names what was wrong.
[[noreturn]] void usageError(std::string complaint = std::string()) {
    throw UsageError{{-1, usageText()}, std::move(complaint)};
}

// "'-r'" and the like: the argument as the user typed it.
std::string quoted(const char* text) { return std::string("'") + text + "'"; }

const OptionName* findOption(const char* arg) {
    for (const OptionName& name : kOptions)
        if ((name.shortName && std::strcmp(arg, name.shortName) == 0) || std::strcmp(arg, name.longName) == 0)
            return &name;
    return nullptr;
}

// What an option's integer can be.
enum class Integer { Valid, NotOne, OutOfRange };

// An option's integer: an optional sign and decimal digits, nothing else, within the range
// of an int. Every option that takes an integer reads it so.
Integer toInt(const char* text, int& value) {
    const char* digits = text + (*text == '-' || *text == '+');
    if (*digits == '\0') return Integer::NotOne;
    long long magnitude = 0;
    for (const char* c = digits; *c; ++c) {
        if (*c < '0' || *c > '9') return Integer::NotOne;
        if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (*c - '0');
    }
    const long long signedValue = *text == '-' ? -magnitude : magnitude;
    if (signedValue > INT_MAX || signedValue < INT_MIN) return Integer::OutOfRange;
    value = static_cast<int>(signedValue);
    return Integer::Valid;
}

// A thread count: decimal digits only, from 1 to INT_MAX; anything else is 0.
int toThreadCount(const char* text) {
    long long value = 0;
    if (*text == '\0') return 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = value * 10 + (*c - '0');
        if (value > INT_MAX) return 0;
    }
    return static_cast<int>(value);
}

// A pixel bound of --region: an integer as every option takes it, except that values beyond
// an int's range lie outside every picture and are kept at its ends.
bool toBound(const char* text, int& bound) {
    switch (toInt(text, bound)) {
    case Integer::Valid: return true;
    case Integer::NotOne: return false;
    case Integer::OutOfRange: bound = *text == '-' ? -INT_MAX : INT_MAX; return true;
    }
    return false;
}

} // namespace

const std::string& usageText() {
    static const std::string text = kUsage;
    return text;
}

void showCredits() { std::fputs(kCredits, stdout); }

void showUsage() { std::fputs(kUsage, stdout); }

namespace {

// The options from the command line into `options`, in order; throws UsageError at the
// first that is wrong, leaving what came before it in `options`.
void readOptions(int argc, char** argv, Options& options) {
    bool sawInput = false;
    const char* bare = nullptr; // the first argument that is not an option
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-?") == 0 || std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "/?") == 0)
            usageError();
        if (arg[0] != '-') {
            if (!bare) bare = arg; // the scene file when no -i is given
            continue;
        }
        const OptionName* name = findOption(arg);
        if (!name) usageError("unknown option " + quoted(arg));
        // The next argument, verbatim even when it starts with '-'; NEEDS says what the
        // option takes, for the report when it is missing.
        auto value = [&](const char* needs) -> const char* {
            if (i + 1 >= argc) usageError(quoted(arg) + " needs " + needs);
            return argv[++i];
        };
        // The integer of `text`, for the option; `needs` is what the report says it takes.
        auto integer = [&](const char* text, const std::string& needs) {
            int number = 0;
            switch (toInt(text, number)) {
            case Integer::Valid: return number;
            case Integer::NotOne: usageError(quoted(arg) + " needs " + needs + ", got " + quoted(text));
            case Integer::OutOfRange:
                usageError(format("%s needs an integer from %d to %d, got %s", quoted(arg).c_str(), INT_MIN, INT_MAX,
                                  quoted(text).c_str()));
            }
            return number;
        };
        switch (name->option) {
        case Option::Output: {
            const char* text = value("a file name");
            if (*text == '\0') usageError(quoted(arg) + " needs a file name, got ''");
            if (std::strlen(text) > kMaxOutputName)
                usageError(format("%s takes at most %zu characters, got %zu", quoted(arg).c_str(), kMaxOutputName,
                                  std::strlen(text)));
            options.outputName = text;
            break;
        }
        case Option::Input: {
            const char* text = value("a file name");
            if (std::strlen(text) > kMaxInputName)
                usageError(format("%s takes at most %zu characters, got %zu", quoted(arg).c_str(), kMaxInputName,
                                  std::strlen(text)));
            options.input = text;
            sawInput = true;
            break;
        }
        case Option::Adaptive: {
            const char* text = value("an integer");
            const int distance = integer(text, "an integer other than 0");
            if (distance == 0) usageError(quoted(arg) + " needs an integer other than 0, got " + quoted(text));
            options.antialias = AA_ADAPTIVE;
            options.adaptDistance = distance;
            break;
        }
        case Option::PQSize:
            options.queueSize = integer(value("an integer"), "an integer");
            if (*options.queueSize <= 100) {
                options.notes.emplace_back("\n Defaulting priority queue size to 100\n");
                options.queueSize = 100;
            }
            break;
        case Option::Quick: options.antialias = AA_QUICK; break;
        case Option::NoAntialias: options.antialias = AA_NONE; break;
        case Option::Jitter: options.jitter = true; break;
        case Option::Resolution: {
            const char* first = value("two integers");
            options.width = integer(first, "two integers"); // kept even when the height is missing
            if (i + 1 >= argc) usageError(quoted(arg) + " needs two integers, got " + quoted(first));
            options.height = integer(argv[++i], "two integers");
            break;
        }
        case Option::Width: options.width = integer(value("an integer"), "an integer"); break;
        case Option::Height: options.height = integer(value("an integer"), "an integer"); break;
        case Option::Tga: options.imageType = IMAGE_TGA; break;
        case Option::Bmp: options.imageType = IMAGE_BMP; break;
        case Option::Ppm: options.imageType = IMAGE_PPM; break;
        case Option::Png: options.imageType = IMAGE_PNG; break;
        case Option::Exr: options.imageType = IMAGE_EXR; break;
        case Option::Png16: options.imageType = IMAGE_PNG16; break;
        case Option::Threads: {
            const char* text = value("an integer of at least 1");
            const int count = toThreadCount(text);
            if (count < 1) usageError(quoted(arg) + " needs an integer of at least 1, got " + quoted(text));
            options.threads = count;
            break;
        }
        case Option::Region: {
            // Four values, each taken verbatim; the report shows those that were there.
            std::string words;
            int bounds[4] = {0, 0, 0, 0};
            bool integers = true;
            int taken = 0;
            for (; taken < 4 && i + 1 < argc; ++taken) {
                const char* word = argv[++i];
                if (taken > 0) words += ' ';
                words += word;
                if (!toBound(word, bounds[taken])) integers = false;
            }
            if (taken == 0) usageError(quoted(arg) + " needs four integers X0 Y0 X1 Y1");
            if (taken < 4 || !integers)
                usageError(quoted(arg) + " needs four integers X0 Y0 X1 Y1, got " + quoted(words.c_str()));
            if (bounds[2] <= bounds[0] || bounds[3] <= bounds[1])
                usageError(quoted(arg) + " needs X1 above X0 and Y1 above Y0, got " + quoted(words.c_str()));
            options.region = PictureArea{bounds[0], bounds[1], bounds[2], bounds[3]};
            options.regionWords = words;
            break;
        }
        case Option::Stats: options.stats = true; break;
        case Option::FastSearch: options.fastSearch = true; break;
        case Option::Quiet: options.quiet = true; break;
        case Option::Version: options.version = true; return;
        }
    }
    if (sawInput) return;
    if (!bare) usageError("no scene file given");
    if (std::strlen(bare) > kMaxInputName)
        usageError(format("the scene file name takes at most %zu characters, got %zu", kMaxInputName,
                          std::strlen(bare)));
    options.input = bare;
}

} // namespace

void Options::applyTo(RenderSettings& settings) const {
    if (outputName) settings.display.name = *outputName;
    if (width) settings.display.width = *width;
    if (height) settings.display.height = *height;
    if (antialias) settings.antialias = *antialias;
    if (adaptDistance) settings.adaptDistance = *adaptDistance;
    if (queueSize) settings.queueSize = *queueSize;
    if (jitter) settings.jitter = 1;
    if (imageType) settings.imageType = *imageType;
    if (threads > 0) settings.threads = threads;
    if (stats) settings.stats = true;
    if (fastSearch) settings.fastSearch = true;
    if (quiet) settings.quiet = true;
    settings.region = region;
    settings.sceneFile = input;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    try {
        readOptions(argc, argv, options);
    } catch (const UsageError& error) {
        options.refused = error;
    }
    return options;
}

namespace {

// Where the run's console text goes: standard output, untouched. Under --quiet it goes
// nowhere (standard output itself is left alone: the picture may be written there), except
// the scene reader's text, which is held in memory so that a scene that fails to read is
// reported with the files it was parsing (its line numbers point into them), as without
// --quiet.
class ConsoleText {
public:
    ConsoleText() = default;
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;
    ~ConsoleText() { endCapture(); }

    void beQuiet() { quiet_ = true; }
    // Where the run's text goes outside the reading of the scene.
    Console text() const { return quiet_ ? Console{nullptr} : Console{stdout}; }
    // Where the scene reader's text goes: standard output, or under --quiet memory.
    Console readerText() {
        if (!quiet_) return Console{stdout};
        capture_ = open_memstream(&captured_, &capturedSize_);
        return Console{capture_};
    }
    // The scene was read: its text is dropped.
    void endCapture() {
        if (capture_) std::fclose(capture_);
        capture_ = nullptr;
        std::free(captured_);
        captured_ = nullptr;
        capturedSize_ = 0;
    }
    // The run failed while the scene was read: its text goes out ahead of the report.
    void replayCapture() {
        if (!capture_) return;
        std::fflush(capture_);
        std::fwrite(captured_, 1, capturedSize_, stdout);
        endCapture();
    }
    // A report, which goes to standard output under --quiet too.
    void report(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

private:
    bool quiet_ = false;
    std::FILE* capture_ = nullptr; /**< the scene reader's text, under --quiet */
    char* captured_ = nullptr;
    std::size_t capturedSize_ = 0;
};

void writeToStderr(const std::string& text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void checkRegion(const Options& options, const RenderSettings& settings) {
    if (!options.region) return;
    const int width = settings.display.width, height = settings.display.height;
    if (width <= 0 || height <= 0) return; // the render reports the picture size
    const PictureArea& r = *options.region;
    if (r.x0 < 0 || r.y0 < 0 || r.x1 > width || r.y1 > height)
        usageError(format("'--region' needs a rectangle inside the %d x %d picture, got '%s'", width, height,
                          options.regionWords.c_str()));
}

int runKorvel(int argc, char** argv, const RenderHook& render, bool consoleForwarded, int defaultThreads) {
    int status = 0;
    ConsoleText console;
    try {
        const Options options = parseOptions(argc, argv);
        if (options.version) {
            std::fputs(kVersion, stdout);
            std::fflush(stdout);
            return 0;
        }
        if (options.quiet) console.beQuiet();
        const Console text = console.text();
        if (text) showCredits();
        if (argc < 2) usageError();
        // The notes the options give are printed as they are read, before the scene and again after it.
        auto printNotes = [&options, &text] {
            for (const std::string& note : options.notes) text.write(note.c_str());
        };
        printNotes();
        if (options.refused) throw *options.refused;
        Scene scene;
        ReadOptions reading;
        reading.threads = options.threads;
        reading.console = console.readerText();
        std::string incomplete;
        if (readScene(scene, options.input, reading, &incomplete) != 0) {
            console.replayCapture();
            // The report has no line feed of its own; this line gives it one on a terminal.
            writeToStderr("\n" + options.input + ": error: " + missingBlockMessage(incomplete) + "\n");
            status = -1;
        } else {
            console.endCapture();
            // The scene's settings block has been applied; the command line wins over it.
            printNotes();
            RenderSettings settings = scene.settings;
            options.applyTo(settings);
            settings.consoleForwarded = consoleForwarded;
            settings.console = text;
            checkRegion(options, settings);
            text.print("\n Number of primitives:\t\t%ld\n\n", static_cast<long>(scene.primitives));
            const int buildThreads =
                settings.threads == 0 && defaultThreads > 0 ? defaultThreads : renderThreads(scene, settings);
            buildBoundingSlabs(scene, buildThreads);
            // Asked for by name, the statistics are printed under --quiet too.
            const std::string stats = render ? render(scene, settings) : doTrace(scene, settings);
            if (!stats.empty()) console.report(stats);
        }
    } catch (const UsageError& error) {
        if (!error.complaint.empty()) writeToStderr(error.complaint + "\n");
        console.report(error.report);
        status = error.status;
    } catch (const FatalError& error) {
        console.replayCapture();
        if (error.toStderr)
            writeToStderr(error.report);
        else
            console.report(error.report);
        writeToStderr(error.diagnostic);
        status = error.status;
    } catch (const std::bad_alloc&) {
        console.replayCapture();
        writeToStderr("\n Out of memory: the scene is too large for this machine\n");
        status = 1;
    } catch (const std::exception& error) {
        console.replayCapture();
        writeToStderr(format("\n Internal error: %s\n", error.what()));
        status = 1;
    }
    std::fflush(stdout);
    return status;
}

int runProgram(int argc, char** argv) {
    if (isImportChild(argc, argv)) runImportChild(argv);
    // This program has threads (the signal watcher's, the render's): mesh files are read by a
    // fresh start of it rather than by a fork.
    startImportsFrom("/proc/self/exe");
    if (!reopenStandardDescriptors()) return 1;
    watchTerminatingSignals();
    return runKorvel(argc, argv);
}

} // namespace korvel
