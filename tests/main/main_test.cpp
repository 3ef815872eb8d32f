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
    std::string out; // what the pass printed itself
};

// Runs one option pass over `args` (the program name is added in front).
PassResult runPass(std::vector<std::string> args) {
    args.insert(args.begin(), "korvel");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    PassResult result;
    testing::internal::CaptureStdout();
    try {
        parseArgs(static_cast<int>(args.size()), argv.data());
    } catch (const FatalError& error) {
        result.failed = true;
        result.status = error.status;
        result.report = error.report;
        EXPECT_FALSE(error.toStderr);
    }
    result.out = testing::internal::GetCapturedStdout();
    return result;
}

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
    "  -?/--help                      this help message\n\n"
    " Report bugs to:         bugs@korvel.invalid\n"
    " Send suggestions to:    ideas@korvel.invalid\n";

const char* const kQueueMessage = "\n Defaulting priority queue size to 100\n";

struct ParseArgsTest : ::testing::Test {
    void SetUp() override { resetSceneState(); }
    void TearDown() override { resetSceneState(); }
};

TEST_F(ParseArgsTest, UsageTextIsExact) {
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
    ASSERT_GT(banner.size(), start.size() + 1);
    EXPECT_EQ(banner.substr(0, start.size()), start);
    EXPECT_EQ(banner.back(), '\n');
    EXPECT_EQ(banner.find('\n', 1), banner.size() - 1);
}

// Every pass that must end with the usage text and status -1.
struct RejectCase {
    const char* what;
    std::vector<std::string> args;
};

TEST_F(ParseArgsTest, RejectedPassesEndWithTheUsageText) {
    const std::string longOutput(256, 'o');
    const std::string longInput(512, 'i');
    const RejectCase cases[] = {
        {"no argument", {}},
        {"scene file without -i", {"scene.kvl"}},
        {"help", {"-i", "a.kvl", "-?"}},
        {"long help", {"--help", "-i", "a.kvl"}},
        {"slash help", {"-i", "a.kvl", "/?"}},
        {"unknown option", {"-i", "a.kvl", "-x"}},
        {"options are case-sensitive", {"-i", "a.kvl", "-W", "10"}},
        {"long name with one dash", {"-i", "a.kvl", "-width", "10"}},
        {"usage text spelling is not an option", {"-i", "a.kvl", "--ouput", "x"}},
        {"-aaa 0.5 converts to 0", {"-i", "a.kvl", "-aaa", "0.5"}},
        {"-aaa without digits", {"-i", "a.kvl", "--aaadaptive", "x"}},
        {"-i without its value", {"-i"}},
        {"-o last", {"-i", "a.kvl", "-o"}},
        {"-w last", {"-i", "a.kvl", "-w"}},
        {"-pqs last", {"-i", "a.kvl", "--pqsize"}},
        {"output name of 256 characters", {"-i", "a.kvl", "-o", longOutput}},
        {"input name of 512 characters", {"-i", longInput}},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.what);
        resetSceneState();
        PassResult result = runPass(c.args);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.status, -1);
        EXPECT_EQ(result.report, kUsage);
    }
}

TEST_F(ParseArgsTest, ResolutionWithoutHeightStoresTheWidthFirst) {
    PassResult result = runPass({"-i", "a.kvl", "-r", "640"});
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.report, kUsage);
    EXPECT_EQ(myDisplay.width, 640);
    EXPECT_EQ(myDisplay.height, 0);
}

TEST_F(ParseArgsTest, HeightIsNotHelp) {
    PassResult result = runPass({"-i", "a.kvl", "-h", "480"});
    ASSERT_FALSE(result.failed) << result.report;
    EXPECT_EQ(myDisplay.height, 480);
    EXPECT_EQ(myDisplay.width, 0);
}

TEST_F(ParseArgsTest, QueueSizeOfAtMost100IsRaisedWithAMessage) {
    const struct {
        const char* value;
        int size;
        bool message;
    } cases[] = {{"50", 100, true}, {"100", 100, true}, {"101", 101, false}, {"-5", 100, true}, {"abc", 100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        resetSceneState();
        PassResult result = runPass({"-pqs", c.value, "-i", "a.kvl"});
        ASSERT_FALSE(result.failed);
        EXPECT_EQ(iPQSize, c.size);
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
    struct Settings {
        std::string input, name;
        int width, height, jitter, antialias, distance, queue, type;
        bool operator==(const Settings&) const = default;
    };
    auto settings = [] {
        return Settings{inputFileName, myDisplay.name, myDisplay.width, myDisplay.height, jitter,
                        iAntialias,    adapt_dist,     iPQSize,         iImageType};
    };
    const Settings expected[] = {
        {"a.kvl", "pic", 800, 600, 1, AA_ADAPTIVE, 12, 256, IMAGE_TGA},
        {"a.kvl", "", 320, 200, 0, AA_QUICK, 20, 128, IMAGE_PPM},
        {"a.kvl", "", 0, 0, 0, AA_NONE, 20, 128, IMAGE_BMP},
    };
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        SCOPED_TRACE(testing::Message() << "pair " << i);
        resetSceneState();
        ASSERT_FALSE(runPass(pairs[i].shortForm).failed);
        const Settings fromShort = settings();
        resetSceneState();
        ASSERT_FALSE(runPass(pairs[i].longForm).failed);
        EXPECT_TRUE(settings() == fromShort);
        EXPECT_TRUE(fromShort == expected[i]);
    }
}

TEST_F(ParseArgsTest, ValuesAreTakenVerbatim) {
    PassResult result = runPass({"-i", "a.kvl", "-o", "-w"});
    ASSERT_FALSE(result.failed);
    EXPECT_EQ(myDisplay.name, "-w");
    EXPECT_EQ(myDisplay.width, 0);

    resetSceneState();
    ASSERT_FALSE(runPass({"-i", "-j"}).failed);
    EXPECT_EQ(inputFileName, "-j");
    EXPECT_EQ(jitter, 0);
}

TEST_F(ParseArgsTest, IntegersConvertAsAtoiDoes) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"  42", 42}, {"+7", 7}, {"-3", -3}, {"12px", 12}, {"3.9", 3}, {"px", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        resetSceneState();
        ASSERT_FALSE(runPass({"-i", "a.kvl", "-w", c.text}).failed);
        EXPECT_EQ(myDisplay.width, c.value);
    }
}

TEST_F(ParseArgsTest, LaterOptionsWinAndOtherArgumentsAreSkipped) {
    ASSERT_FALSE(runPass({"-i", "a.kvl", "stray", "-i", "b.kvl", "-w", "10", "-w", "20", ""}).failed);
    EXPECT_EQ(inputFileName, "b.kvl");
    EXPECT_EQ(myDisplay.width, 20);
}

TEST_F(ParseArgsTest, NamesUpToTheLimitsAreAccepted) {
    const std::string output(255, 'o');
    const std::string input(511, 'i');
    ASSERT_FALSE(runPass({"-i", input, "-o", output}).failed);
    EXPECT_EQ(inputFileName, input);
    EXPECT_EQ(myDisplay.name, output);
}

TEST_F(ParseArgsTest, NoArgumentRunPrintsBannerThenUsage) {
    std::vector<std::string> args = {"korvel"};
    std::vector<char*> argv = {args[0].data(), nullptr};
    testing::internal::CaptureStdout();
    const int status = runKorvel(1, argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    const std::string banner = "\n KORVEL v0.1 beta 14 (linux-mipsEEel) - ";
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        iImageType = -1; // no format yet: the pass must set one
        PassResult r = runPass(c.args);
        ASSERT_FALSE(r.failed) << r.report;
        EXPECT_EQ(iImageType, c.type);
    }
}

TEST_F(ParseArgsTest, PngIsOnlyALongOption) {
    for (const char* arg : {"-png", "--PNG", "-PNG", "--png=1"}) {
        SCOPED_TRACE(arg);
        PassResult r = runPass({"-i", "s.kvl", arg});
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.report, usageText());
        EXPECT_EQ(iImageType, IMAGE_BMP);
    }
}

} // namespace
