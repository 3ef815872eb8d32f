// The option pass: accepted forms, their effects, and every way it ends with the usage text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/main.h"
#include "output/image.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/error.h"

using namespace korvel;

namespace {

struct PassResult {
    bool failed = false; // ended with a FatalError
    int status = 0;
    std::string report;
    std::string complaint; // the line naming the wrong argument
    std::string out;       // what the pass printed itself
};

const char* const kUsage =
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

const char* const kQueueMessage = "\n Defaulting priority queue size to 100\n";

// The options of `args` (the program name is added in front).
Options optionsOf(std::vector<std::string> args) {
    // Putting the program name first makes the vector line up with a real argv, so the option
    // words start at index 1. Each string stays owned by `args`, which outlives the parse call.
    args.insert(args.begin(), "korvel");
    std::vector<char*> argv;
    // Since C++17, `std::string::data()` on a non-const string returns a writable `char*`, which
    // is what the argv signature asks for.
    for (std::string& arg : args) argv.push_back(arg.data());
    // The terminating null mirrors a real argv. The count passed in is `args.size()`, so the null
    // is not counted: for `{"-i", "a.kvl"}` the count is 3.
    argv.push_back(nullptr);
    return parseOptions(static_cast<int>(args.size()), argv.data());
}

// `options` and `settings` live on the fixture and outlive each pass. Tests that run several
// passes therefore reset `settings` by hand between them, while `options` is reassigned by every
// `runPass`.
struct ParseArgsTest : ::testing::Test {
    // Reads the options of `args` and applies them to `settings`, as the run does; what came
    // before a wrong argument is applied too.
    PassResult runPass(std::vector<std::string> args) {
        // Stdout is captured only around the parse. This lets the next check prove that reading
        // the options writes nothing itself; any messages must arrive as entries in
        // `options.notes`.
        testing::internal::CaptureStdout();
        options = optionsOf(std::move(args));
        PassResult result;
        result.out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result.out, "") << "reading the options prints nothing";
        // The notes are appended after the emptiness check. This way `out` holds what a real run
        // would print for this pass, such as the queue-size message.
        for (const std::string& note : options.notes) result.out += note;
        // On refusal the status, usage text and complaint are copied out. The settings are still
        // applied below.
        if (options.refused) {
            result.failed = true;
            result.status = options.refused->status;
            result.report = options.refused->report;
            result.complaint = options.refused->complaint;
            // A refused pass reports on stdout, not stderr.
            EXPECT_FALSE(options.refused->toStderr);
        }
        // Applying even after a refusal is what lets tests see the partial effect of the options
        // read before the wrong argument, as the resolution test does with a lone width.
        options.applyTo(settings);
        return result;
    }
    Options options;
    RenderSettings settings;
};

TEST_F(ParseArgsTest, UsageTextIsExact) {
    // The usage text is checked twice: once as the returned string, and once as what `showUsage`
    // prints.
    EXPECT_EQ(usageText(), kUsage);
    testing::internal::CaptureStdout();
    showUsage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kUsage);
}

TEST_F(ParseArgsTest, BannerIsOneLineBetweenLineFeeds) {
    testing::internal::CaptureStdout();
    showCredits();
    const std::string banner = testing::internal::GetCapturedStdout();
    const std::string start = "\n KORVEL v0.1 beta 14 (linux-mipsEEel) - ";
    // The banner must be longer than its fixed start plus one character, so at least one character
    // follows the dash before the final line feed.
    ASSERT_GT(banner.size(), start.size() + 1);
    EXPECT_EQ(banner.substr(0, start.size()), start);
    EXPECT_EQ(banner.back(), '\n');
    // Searching from index 1 skips the leading line feed. The next one found must be the last
    // character, so the banner holds exactly one line of text.
    EXPECT_EQ(banner.find('\n', 1), banner.size() - 1);
}

// Every pass that must end with the usage text and status -1, and the line that names
// what was wrong (none for a help request).
struct RejectCase {
    const char* what;
    std::vector<std::string> args;
    std::string complaint;
};

TEST_F(ParseArgsTest, RejectedPassesEndWithTheUsageText) {
    // These lengths sit one past each limit: 256 against at most 255 for `-o`, and 512 against at
    // most 511 for input names.
    const std::string longOutput(256, 'o');
    const std::string longInput(512, 'i');
    // An empty complaint marks a help request. Help wins even when a wrong option follows it, but
    // not when the wrong option comes first.
    const RejectCase cases[] = {
        {"no argument", {}, "no scene file given"},
        {"options but no scene file", {"-w", "10", "-j"}, "no scene file given"},
        {"help", {"-i", "a.kvl", "-?"}, ""},
        {"long help", {"--help", "-i", "a.kvl"}, ""},
        {"slash help", {"-i", "a.kvl", "/?"}, ""},
        {"help before a wrong option", {"-?", "-x"}, ""},
        {"unknown option", {"-i", "a.kvl", "-x"}, "unknown option '-x'"},
        {"options are case-sensitive", {"-i", "a.kvl", "-W", "10"}, "unknown option '-W'"},
        {"long name with one dash", {"-i", "a.kvl", "-width", "10"}, "unknown option '-width'"},
        {"the first wrong option is named", {"-i", "a.kvl", "--Quiet", "-W"}, "unknown option '--Quiet'"},
        {"a lone dash", {"-i", "a.kvl", "-"}, "unknown option '-'"},
        {"-aaa 0.5 is no integer", {"-i", "a.kvl", "-aaa", "0.5"}, "'-aaa' needs an integer other than 0, got '0.5'"},
        {"-aaa without digits", {"-i", "a.kvl", "--aaadaptive", "x"},
         "'--aaadaptive' needs an integer other than 0, got 'x'"},
        {"-aaa last", {"-i", "a.kvl", "-aaa"}, "'-aaa' needs an integer"},
        {"-r with one value", {"-i", "a.kvl", "-r", "64x48"}, "'-r' needs two integers, got '64x48'"},
        {"-r last", {"-i", "a.kvl", "--resolution"}, "'--resolution' needs two integers"},
        {"-i without its value", {"-i"}, "'-i' needs a file name"},
        {"-o last", {"-i", "a.kvl", "-o"}, "'-o' needs a file name"},
        {"-w last", {"-i", "a.kvl", "-w"}, "'-w' needs an integer"},
        {"-pqs last", {"-i", "a.kvl", "--pqsize"}, "'--pqsize' needs an integer"},
        {"--threads 0", {"-i", "a.kvl", "--threads", "0"}, "'--threads' needs an integer of at least 1, got '0'"},
        {"--threads last", {"-i", "a.kvl", "--threads"}, "'--threads' needs an integer of at least 1"},
        {"output name of 256 characters", {"-i", "a.kvl", "-o", longOutput}, "'-o' takes at most 255 characters, got 256"},
        {"input name of 512 characters", {"-i", longInput}, "'-i' takes at most 511 characters, got 512"},
        {"bare scene name of 512 characters", {longInput}, "the scene file name takes at most 511 characters, got 512"},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings are reset for each case, so nothing applied by an earlier partial pass
        // leaks into the next one.
        settings = RenderSettings{};
        PassResult result = runPass(c.args);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.status, -1);
        EXPECT_EQ(result.report, kUsage);
        EXPECT_EQ(result.complaint, c.complaint);
    }
}

// A scene file named without -i is read when the pass meets no -i; with -i it is skipped.
TEST_F(ParseArgsTest, BareSceneFileIsReadWhenNoInputOptionIsGiven) {
    // `output` is the expected display name; an empty string means no `-o` was given.
    const struct {
        std::vector<std::string> args;
        const char* input;
        const char* output;
    } cases[] = {
        {{"scene.kvl"}, "scene.kvl", ""},
        {{"-o", "pic", "scene.kvl", "-w", "8"}, "scene.kvl", "pic"},
        {{"first.kvl", "second.kvl"}, "first.kvl", ""},
        {{"-i", "named.kvl", "bare.kvl"}, "named.kvl", ""},
        {{"bare.kvl", "--input", "named.kvl"}, "named.kvl", ""},
        {{"-o", "scene.kvl", "other.kvl"}, "other.kvl", "scene.kvl"}, // an option's value is not the scene
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        settings = RenderSettings{};
        PassResult result = runPass(c.args);
        // The complaint is streamed on failure so the trace shows why the pass was refused.
        ASSERT_FALSE(result.failed) << result.complaint;
        EXPECT_EQ(options.input, c.input);
        EXPECT_EQ(settings.display.name, c.output);
    }
}

// The usage text spells two long options wrongly; both spellings work.
TEST_F(ParseArgsTest, UsageTextSpellingsWorkLikeTheCorrectOnes) {
    // An adaptive anti-aliasing value of 12 must both switch the mode to adaptive and become the
    // adapt distance.
    ASSERT_FALSE(runPass({"-i", "a.kvl", "--ouput", "pic", "--aaadatpive", "12"}).failed);
    EXPECT_EQ(settings.display.name, "pic");
    EXPECT_EQ(settings.antialias, AA_ADAPTIVE);
    EXPECT_EQ(settings.adaptDistance, 12);
    settings = RenderSettings{};
    // Zero is refused under this spelling too, and the complaint names the option as it was typed.
    PassResult zero = runPass({"-i", "a.kvl", "--aaadatpive", "0"});
    EXPECT_TRUE(zero.failed);
    EXPECT_EQ(zero.complaint, "'--aaadatpive' needs an integer other than 0, got '0'");
}

TEST_F(ParseArgsTest, StatsQuietAndVersion) {
    ASSERT_FALSE(runPass({"-i", "a.kvl", "--stats"}).failed);
    EXPECT_TRUE(settings.stats);
    EXPECT_FALSE(settings.quiet);
    settings = RenderSettings{};
    ASSERT_FALSE(runPass({"--quiet", "a.kvl"}).failed);
    EXPECT_TRUE(settings.quiet);
    EXPECT_FALSE(settings.stats);
    settings = RenderSettings{};
    // As a value it is a name, not a request.
    ASSERT_FALSE(runPass({"-i", "a.kvl", "-o", "--version"}).failed);
    EXPECT_EQ(settings.display.name, "--version");

    // The second and third requests show that the options are not read past `--version`. A later
    // `-W` or `--help` is never examined, so no refusal is recorded.
    const std::vector<std::string> requests[] = {{"--version"}, {"-i", "a.kvl", "--version", "-W"}, {"--version", "--help"}};
    for (const std::vector<std::string>& args : requests) {
        SCOPED_TRACE(testing::PrintToString(args));
        // `optionsOf` is called directly because only the parsed flags are checked here, without
        // applying them or capturing output.
        const Options asked = optionsOf(args);
        EXPECT_TRUE(asked.version);
        EXPECT_FALSE(asked.refused) << "the options stop at --version";
    }
}

// --version prints one line and nothing else, even with --quiet or a wrong option after it;
// a wrong option before it is reported instead.
TEST_F(ParseArgsTest, VersionRunPrintsOnlyTheVersion) {
    const struct {
        std::vector<std::string> args;
        int status;
        bool version;
    } cases[] = {
        {{"--version"}, 0, true},
        {{"--quiet", "--version"}, 0, true},
        {{"-i", "a.kvl", "--version", "-W"}, 0, true},
        {{"-W", "--version"}, -1, false},
        {{"-o", "--version"}, -1, false}, // a name, and then no scene file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The program name is prepended as in `optionsOf`. This vector has no null terminator, and
        // the count passed is the number of words.
        std::vector<std::string> words = c.args;
        words.insert(words.begin(), "korvel");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        testing::internal::CaptureStdout();
        // Stderr is captured and then discarded so nothing from these runs reaches the test log.
        testing::internal::CaptureStderr();
        // `runKorvel` is the whole program entry, so the status checked is the exit value the
        // process would return.
        const int status = runKorvel(static_cast<int>(argv.size()), argv.data());
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        if (c.version) {
            EXPECT_EQ(out, "korvel 0.1 beta 14\n");
        } else {
            // A refused run may print other text first, so only the tail of stdout is compared
            // against the usage text.
            EXPECT_EQ(out.substr(out.size() - std::string(kUsage).size()), kUsage);
        }
    }
    // The banner carries the same version.
    testing::internal::CaptureStdout();
    showCredits();
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" KORVEL v0.1 beta 14 "), std::string::npos);
}

TEST_F(ParseArgsTest, ResolutionWithoutHeightStoresTheWidthFirst) {
    // `-r` reads the width 640 and then finds no second integer. The refusal comes after the width
    // is stored, so the height keeps its default of 0.
    PassResult result = runPass({"-i", "a.kvl", "-r", "640"});
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.report, kUsage);
    EXPECT_EQ(settings.display.width, 640);
    EXPECT_EQ(settings.display.height, 0);
}

TEST_F(ParseArgsTest, HeightIsNotHelp) {
    // `-h` means height; it never asks for help, which is `-?`, `/?` or `--help`.
    PassResult result = runPass({"-i", "a.kvl", "-h", "480"});
    ASSERT_FALSE(result.failed) << result.report;
    EXPECT_EQ(settings.display.height, 480);
    EXPECT_EQ(settings.display.width, 0);
}

// Every value up to 100, including zero and negatives, becomes 100 and adds a note. For example,
// `50` yields a size of 100 plus the message, while `101` is kept as is with no note.
TEST_F(ParseArgsTest, QueueSizeOfAtMost100IsRaisedWithAMessage) {
    const struct {
        const char* value;
        int size;
        bool message;
    } cases[] = {{"50", 100, true}, {"100", 100, true}, {"101", 101, false}, {"-5", 100, true}, {"0", 100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        settings = RenderSettings{};
        // `-pqs` comes before `-i` here, so option order does not affect the raise.
        PassResult result = runPass({"-pqs", c.value, "-i", "a.kvl"});
        ASSERT_FALSE(result.failed);
        EXPECT_EQ(settings.queueSize, c.size);
        EXPECT_EQ(result.out, c.message ? kQueueMessage : "");
    }
}

TEST_F(ParseArgsTest, ShortAndLongFormsSetTheSameSettings) {
    const struct {
        std::vector<std::string> shortForm, longForm;
    } pairs[] = {
        {{"-i", "a.kvl", "-o", "pic", "-w", "800", "-h", "600", "-j", "-aaa", "12", "-pqs", "256", "-tga"},
         {"--input", "a.kvl", "--output", "pic", "--width", "800", "--height", "600", "--jitter", "--aaadaptive",
          "12", "--pqsize", "256", "--tga"}},
        {{"-i", "a.kvl", "-r", "320", "200", "-aaq", "-ppm"},
         {"--input", "a.kvl", "--resolution", "320", "200", "--aaquick", "--ppm"}},
        {{"-i", "a.kvl", "-aaq", "-aan", "-tga", "-bmp"}, {"--input", "a.kvl", "--aaquick", "--aanone", "--tga", "--bmp"}},
    };
    // This local aggregate gathers every affected field so one defaulted `==` (C++20) compares a
    // whole pass at once.
    struct Settings {
        std::string input, name;
        int width, height, jitter, antialias, distance, queue, type;
        bool operator==(const Settings&) const = default;
    };
    // The lambda reads the fixture's members at the moment it is called, so calling it after each
    // pass snapshots that pass.
    auto current = [this] {
        return Settings{options.input,      settings.display.name,  settings.display.width,
                        settings.display.height, settings.jitter,   settings.antialias,
                        settings.adaptDistance,  settings.queueSize, settings.imageType};
    };
    // Rows two and three show the defaults for fields no option touched: jitter 0, adapt distance
    // 20, queue size 128 and an empty output name.
    const Settings expected[] = {
        {"a.kvl", "pic", 800, 600, 1, AA_ADAPTIVE, 12, 256, IMAGE_TGA},
        {"a.kvl", "", 320, 200, 0, AA_QUICK, 20, 128, IMAGE_PPM},
        {"a.kvl", "", 0, 0, 0, AA_NONE, 20, 128, IMAGE_BMP},
    };
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        SCOPED_TRACE(testing::Message() << "pair " << i);
        settings = RenderSettings{};
        ASSERT_FALSE(runPass(pairs[i].shortForm).failed);
        const Settings fromShort = current();
        settings = RenderSettings{};
        ASSERT_FALSE(runPass(pairs[i].longForm).failed);
        // The long form must match the short form exactly, and the short form must match the
        // table. Together these pin both forms to the same values.
        EXPECT_TRUE(current() == fromShort);
        EXPECT_TRUE(fromShort == expected[i]);
    }
}

TEST_F(ParseArgsTest, ValuesAreTakenVerbatim) {
    // `-o` takes `-w` as its name, so no width is read and the width stays 0.
    PassResult result = runPass({"-i", "a.kvl", "-o", "-w"});
    ASSERT_FALSE(result.failed);
    EXPECT_EQ(settings.display.name, "-w");
    EXPECT_EQ(settings.display.width, 0);

    settings = RenderSettings{};
    // Likewise `-i` swallows `-j`, so jitter is never turned on.
    ASSERT_FALSE(runPass({"-i", "-j"}).failed);
    EXPECT_EQ(options.input, "-j");
    EXPECT_EQ(settings.jitter, 0);
}

// Every option that takes an integer reads it by one rule: an optional sign and digits,
// nothing else, within the range of an int; anything else is refused, naming the value.
TEST_F(ParseArgsTest, IntegersAreSignAndDigitsWithinRange) {
    const struct {
        const char* text;
        int value;
    } accepted[] = {{"42", 42}, {"+7", 7}, {"-3", -3}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        settings = RenderSettings{};
        ASSERT_FALSE(runPass({"-i", "a.kvl", "-w", c.text}).failed);
        EXPECT_EQ(settings.display.width, c.value);
    }
    const struct {
        std::vector<std::string> args;
        std::string complaint;
    } refused[] = {
        {{"-w", "12px"}, "'-w' needs an integer, got '12px'"},
        {{"-w", "1e3"}, "'-w' needs an integer, got '1e3'"},
        {{"-h", "3.9"}, "'-h' needs an integer, got '3.9'"},
        {{"-w", "  42"}, "'-w' needs an integer, got '  42'"},
        {{"-w", ""}, "'-w' needs an integer, got ''"},
        {{"-w", "-"}, "'-w' needs an integer, got '-'"},
        {{"-w", "4294967616"}, "'-w' needs an integer from -2147483648 to 2147483647, got '4294967616'"},
        {{"-h", "-2147483649"}, "'-h' needs an integer from -2147483648 to 2147483647, got '-2147483649'"},
        {{"-r", "64x48", "10"}, "'-r' needs two integers, got '64x48'"},
        {{"-r", "64", "99999999999"}, "'-r' needs an integer from -2147483648 to 2147483647, got '99999999999'"},
        {{"-pqs", "abc"}, "'-pqs' needs an integer, got 'abc'"},
        {{"-aaa", "1e1"}, "'-aaa' needs an integer other than 0, got '1e1'"},
        {{"-aaa", "3000000000"}, "'-aaa' needs an integer from -2147483648 to 2147483647, got '3000000000'"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.complaint);
        // `-i a.kvl` is prepended so that every refusal comes from the integer option under test,
        // not from a missing scene file.
        std::vector<std::string> args = {"-i", "a.kvl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const PassResult result = runPass(args);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.report, kUsage);
        EXPECT_EQ(result.complaint, c.complaint);
    }
}

TEST_F(ParseArgsTest, LaterOptionsWinAndOtherArgumentsAreSkipped) {
    // `stray` is ignored because an `-i` option is present. The empty last word is skipped, and
    // the second `-i` and `-w` replace the first ones.
    ASSERT_FALSE(runPass({"-i", "a.kvl", "stray", "-i", "b.kvl", "-w", "10", "-w", "20", ""}).failed);
    EXPECT_EQ(options.input, "b.kvl");
    EXPECT_EQ(settings.display.width, 20);
}

TEST_F(ParseArgsTest, NamesUpToTheLimitsAreAccepted) {
    // These sizes are exactly at the limits, 255 for the output name and 511 for the input name,
    // one below the refused lengths used earlier.
    const std::string output(255, 'o');
    const std::string input(511, 'i');
    ASSERT_FALSE(runPass({"-i", input, "-o", output}).failed);
    EXPECT_EQ(options.input, input);
    EXPECT_EQ(settings.display.name, output);
}

TEST_F(ParseArgsTest, NoArgumentRunPrintsBannerThenUsage) {
    std::vector<std::string> args = {"korvel"};
    // The vector is null-terminated, while the count of 1 covers only the program name.
    std::vector<char*> argv = {args[0].data(), nullptr};
    testing::internal::CaptureStdout();
    const int status = runKorvel(1, argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    const std::string banner = "\n KORVEL v0.1 beta 14 (linux-mipsEEel) - ";
    // Stdout must be longer than the usage text alone, so the banner is really printed before it.
    ASSERT_GT(out.size(), std::string(kUsage).size());
    EXPECT_EQ(out.substr(0, banner.size()), banner);
    EXPECT_EQ(out.substr(out.size() - std::string(kUsage).size()), kUsage);
}

TEST_F(ParseArgsTest, PngOptionAndLaterFormatOptionWins) {
    const struct {
        std::vector<std::string> args;
        int type;
    } cases[] = {
        {{"-i", "s.kvl", "--png"}, IMAGE_PNG},
        {{"--png", "-i", "s.kvl"}, IMAGE_PNG},
        {{"-ppm", "-i", "s.kvl", "--png"}, IMAGE_PNG},
        {{"--png", "-i", "s.kvl", "-tga"}, IMAGE_TGA},
        {{"--png", "-bmp", "-i", "s.kvl"}, IMAGE_BMP},
        {{"--png", "-i", "s.kvl", "--ppm"}, IMAGE_PPM},
        {{"--png", "-o", "--tga", "-i", "s.kvl"}, IMAGE_PNG}, // --tga is the output name here
        {{"-i", "s.kvl", "--exr"}, IMAGE_EXR},
        {{"--exr", "-i", "s.kvl", "--png16"}, IMAGE_PNG16},
        {{"--png16", "-i", "s.kvl", "--png"}, IMAGE_PNG},
        {{"--exr", "-i", "s.kvl", "-bmp"}, IMAGE_BMP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The settings are not reset between cases. Setting the type to -1 instead ensures each
        // case's format comes from its own pass, not from the previous case.
        settings.imageType = -1; // no format yet: the pass must set one
        PassResult r = runPass(c.args);
        ASSERT_FALSE(r.failed) << r.report;
        EXPECT_EQ(settings.imageType, c.type);
    }
}

TEST_F(ParseArgsTest, PngIsOnlyALongOption) {
    // The settings are never reset in this loop. The only option applied before each refusal is
    // `-i`, so the format stays the fixture's default, BMP.
    for (const char* arg : {"-png", "--PNG", "-PNG", "--png=1"}) {
        SCOPED_TRACE(arg);
        PassResult r = runPass({"-i", "s.kvl", arg});
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.report, usageText());
        EXPECT_EQ(settings.imageType, IMAGE_BMP);
    }
}

} // namespace
