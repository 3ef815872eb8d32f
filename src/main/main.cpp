// main.cpp - start-up values, the banner, the two option passes and the order of a run.
#include "main/main.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "accel/bound.h"
#include "main/trace.h"
#include "parser/parser.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/error.h"

namespace korvel {

namespace {

const char* const kCredits = "\n KORVEL v0.1 beta 14 (linux-mipsEEel) - (c) the KORVEL developers\n";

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
    "  -?/--help                      this help message\n\n"
    " Report bugs to:         bugs@korvel.invalid\n"
    " Send suggestions to:    ideas@korvel.invalid\n";

enum class Option { Output, Input, Adaptive, PQSize, Quick, NoAntialias, Jitter, Resolution, Width, Height,
                    Tga, Bmp, Ppm, Png, Threads };

struct OptionName {
    const char* shortName; /**< null for an option that has only the long form */
    const char* longName;
    Option option;
};

// Names are compared exactly and case-sensitively. -pqs, --png and --threads work but are
// not in the usage text.
constexpr OptionName kOptions[] = {
    {"-o", "--output", Option::Output},          {"-i", "--input", Option::Input},
    {"-aaa", "--aaadaptive", Option::Adaptive},  {"-pqs", "--pqsize", Option::PQSize},
    {"-aaq", "--aaquick", Option::Quick},        {"-aan", "--aanone", Option::NoAntialias},
    {"-j", "--jitter", Option::Jitter},          {"-r", "--resolution", Option::Resolution},
    {"-w", "--width", Option::Width},            {"-h", "--height", Option::Height},
    {"-tga", "--tga", Option::Tga},              {"-bmp", "--bmp", Option::Bmp},
    {"-ppm", "--ppm", Option::Ppm},              {nullptr, "--png", Option::Png},
    {nullptr, "--threads", Option::Threads},
};

[[noreturn]] void usageError() { fatal(-1, usageText()); }

const OptionName* findOption(const char* arg) {
    for (const OptionName& name : kOptions)
        if ((name.shortName && std::strcmp(arg, name.shortName) == 0) || std::strcmp(arg, name.longName) == 0)
            return &name;
    return nullptr;
}

// The C library's atoi: leading blanks, a sign, digits, the rest ignored; 0 without
// digits. Out-of-range values wrap as atoi does here, without its undefined behaviour.
int toInt(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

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

} // namespace

const std::string& usageText() {
    static const std::string text = kUsage;
    return text;
}

void showCredits() { std::fputs(kCredits, stdout); }

void showUsage() { std::fputs(kUsage, stdout); }

void parseArgs(int argc, char** argv) {
    bool sawInput = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-?") == 0 || std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "/?") == 0)
            usageError();
        if (arg[0] != '-') continue; // a scene file named without -i is ignored
        const OptionName* name = findOption(arg);
        if (!name) usageError();
        // The next argument, verbatim even when it starts with '-'.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usageError();
            return argv[++i];
        };
        switch (name->option) {
        case Option::Output: {
            const char* text = value();
            if (std::strlen(text) > kMaxOutputName) usageError();
            myDisplay.name = text;
            break;
        }
        case Option::Input: {
            const char* text = value();
            if (std::strlen(text) > kMaxInputName) usageError();
            inputFileName = text;
            sawInput = true;
            break;
        }
        case Option::Adaptive: {
            int distance = toInt(value());
            if (distance == 0) usageError();
            iAntialias = AA_ADAPTIVE;
            adapt_dist = distance;
            break;
        }
        case Option::PQSize:
            iPQSize = toInt(value());
            if (iPQSize <= 100) {
                std::printf("\n Defaulting priority queue size to 100\n");
                iPQSize = 100;
            }
            break;
        case Option::Quick: iAntialias = AA_QUICK; break;
        case Option::NoAntialias: iAntialias = AA_NONE; break;
        case Option::Jitter: jitter = 1; break;
        case Option::Resolution:
            myDisplay.width = toInt(value()); // stored even when the height is missing
            myDisplay.height = toInt(value());
            break;
        case Option::Width: myDisplay.width = toInt(value()); break;
        case Option::Height: myDisplay.height = toInt(value()); break;
        case Option::Tga: iImageType = IMAGE_TGA; break;
        case Option::Bmp: iImageType = IMAGE_BMP; break;
        case Option::Ppm: iImageType = IMAGE_PPM; break;
        case Option::Png: iImageType = IMAGE_PNG; break;
        case Option::Threads: {
            const int count = toThreadCount(value());
            if (count < 1) usageError();
            iThreads = count;
            break;
        }
        }
    }
    if (!sawInput) usageError();
}

int runKorvel(int argc, char** argv) {
    int status = 0;
    try {
        resetSceneState();
        showCredits();
        if (argc < 2) usageError();
        parseArgs(argc, argv);
        if (parseFile(inputFileName) != 0) {
            status = -1;
        } else {
            // The scene's settings block has been applied; the command line wins over it.
            parseArgs(argc, argv);
            std::printf("\n Number of primitives:\t\t%ld\n\n", static_cast<long>(nPrims));
            buildBoundingSlabs(renderThreads());
            doTrace();
        }
    } catch (const FatalError& error) {
        std::fflush(stdout);
        std::FILE* out = error.toStderr ? stderr : stdout;
        std::fwrite(error.report.data(), 1, error.report.size(), out);
        std::fflush(out);
        status = error.status;
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fputs("\n Out of memory: the scene is too large for this machine\n", stderr);
        status = 1;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "\n Internal error: %s\n", error.what());
        status = 1;
    }
    std::fflush(stdout);
    return status;
}

} // namespace korvel
