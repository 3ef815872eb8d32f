// The command line from the outside: every mistake is named on standard error in one line
// before the usage text; a bare scene file, the usage text's own spellings, --version and
// --quiet.
#include "e2e/harness.h"
#include "main/main.h"

using namespace korvel::e2e;

namespace {

const std::string kUsage = korvel::usageText();

std::string bannerOf(const RunResult& r) { return r.out.substr(0, r.out.size() - afterBanner(r.out).size()); }

struct Options : KorvelRun {};

TEST_F(Options, EachMistakeIsNamedBeforeTheUsageText) {
    const std::string longName(256, 'n');
    const struct {
        std::vector<std::string> args;
        const char* err; // the whole of standard error
    } cases[] = {
        {{"-i", "scene.kvl", "-W", "10"}, "unknown option '-W'\n"},
        {{"scene.kvl", "--verbose"}, "unknown option '--verbose'\n"},
        {{"scene.kvl", "--version=1"}, "unknown option '--version=1'\n"},
        {{"-i", "scene.kvl", "-r", "64x48"}, "'-r' needs two integers, got '64x48'\n"},
        {{"scene.kvl", "-r"}, "'-r' needs two integers\n"},
        {{"-w", "10", "-j"}, "no scene file given\n"},
        {{"-i"}, "'-i' needs a file name\n"},
        {{"scene.kvl", "--output"}, "'--output' needs a file name\n"},
        {{"scene.kvl", "-o", longName}, "'-o' takes at most 255 characters, got 256\n"},
        {{"scene.kvl", "--width"}, "'--width' needs an integer\n"},
        {{"scene.kvl", "-pqs"}, "'-pqs' needs an integer\n"},
        {{"scene.kvl", "-aaa", "0"}, "'-aaa' needs an integer other than 0, got '0'\n"},
        {{"scene.kvl", "--aaadatpive", "x"}, "'--aaadatpive' needs an integer other than 0, got 'x'\n"},
        {{"scene.kvl", "--threads", "0"}, "'--threads' needs an integer of at least 1, got '0'\n"},
        {{"scene.kvl", "-w", "4294967616"}, "'-w' needs an integer from -2147483648 to 2147483647, got '4294967616'\n"},
        {{"scene.kvl", "-w", "1e3"}, "'-w' needs an integer, got '1e3'\n"},
        {{"scene.kvl", "-h", "240px"}, "'-h' needs an integer, got '240px'\n"},
        {{"scene.kvl", "-o", ""}, "'-o' needs a file name, got ''\n"},
        // Help and a bare run are not mistakes: nothing is named.
        {{}, ""},
        {{"-?"}, ""},
        {{"--help"}, ""},
        {{"scene.kvl", "/?"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 255) << r;
        EXPECT_EQ(r.err, c.err) << r;
        EXPECT_EQ(afterBanner(r.out), kUsage) << r;
        EXPECT_EQ(bannerOf(r).compare(0, kBannerStart.size(), kBannerStart), 0) << r;
    }
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.dir())) << "a refused run writes no file";
}

TEST_F(Options, BareSceneFileAndTheUsageTextSpellingsRender) {
    writeFile("scene.kvl", basicScene());
    const RunResult bare = run({"scene.kvl"});
    ASSERT_EQ(bare.status, 0) << bare;
    EXPECT_NE(bare.out.find("\n Parsing scene.kvl"), std::string::npos) << bare;
    const Picture picture = readPicture("out.bmp");
    EXPECT_EQ(picture.width, 32);
    EXPECT_EQ(picture.height, 24);

    ASSERT_EQ(run({"-i", "scene.kvl", "--output", "correct", "--aaadaptive", "4"}).status, 0);
    const RunResult listed = run({"--ouput", "listed", "scene.kvl", "--aaadatpive", "4"});
    ASSERT_EQ(listed.status, 0) << listed;
    EXPECT_EQ(readBytes("listed.bmp"), readBytes("correct.bmp"));
    EXPECT_NE(readBytes("correct.bmp"), readBytes("out.bmp")) << "adaptive anti-aliasing changes the picture";
}

TEST_F(Options, VersionIsTheOnlyOutput) {
    writeFile("scene.kvl", basicScene());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"-i", "scene.kvl", "--version"}, {"--quiet", "--version", "-W"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.out, "korvel 0.1 beta 14\n");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(sandbox.exists("out.bmp"));
}

// --quiet: a render prints nothing at all; a failure prints its report as a normal run
// does, without the banner and the text of the steps that went well. A scene that fails
// to read keeps the names of the files parsed, which its line numbers refer to.
TEST_F(Options, QuietPrintsNothingButErrors) {
    writeFile("scene.kvl", basicScene());
    writeFile("broken.kvl", "camera {\n  position <0 -10 0>\n  look_at <0 0 0>\n}\ninclude \"inner.kvl\"\n");
    writeFile("inner.kvl", "sphere {\n  radius x\n}\n");
    writeFile("incomplete.kvl", "surface {\n  color 1 1 1\n}\n");
    std::string crowded = cameraBlock() + settingsBlock(4, 3, "crowd", "ppm") + "surface {\n  ambient 0.5\n}\n";
    for (int k = 0; k < 300; ++k) // 300 spheres around the camera: a queue of 100 runs out
        crowded += "sphere {\n  center <0 0 0>\n  radius " + std::to_string(20 + k * 7919 % 300 / 10) + "." +
                   std::to_string(k * 7919 % 10) + "\n}\n";
    writeFile("crowded.kvl", crowded);

    enum Expect { Silent, SceneText, ReportOnly, UsageText };
    const struct {
        std::vector<std::string> args;
        int status;
        Expect expect;
    } cases[] = {
        {{"scene.kvl", "-o", "pic"}, 0, Silent},
        {{"scene.kvl", "-o", "pic", "-pqs", "50"}, 0, Silent}, // the queue message is not an error
        {{"broken.kvl"}, 255, SceneText},
        {{"incomplete.kvl"}, 255, SceneText},
        {{"missing.kvl"}, 255, SceneText},
        {{"scene.kvl", "-o", "no/such/folder/pic"}, 255, ReportOnly},
        {{"scene.kvl", "-w", "0"}, 255, ReportOnly},
        {{"crowded.kvl", "-pqs", "100"}, 1, Silent}, // its report goes to standard error
        {{"scene.kvl", "-W"}, 255, UsageText},
        {{"scene.kvl", "--help"}, 255, UsageText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult loud = run(c.args);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--quiet");
        const RunResult quiet = run(args);
        EXPECT_EQ(quiet.status, loud.status) << quiet;
        EXPECT_EQ(quiet.err, loud.err) << quiet;
        EXPECT_EQ(loud.status, c.status) << loud;
        switch (c.expect) {
        case Silent: EXPECT_EQ(quiet.out, "") << quiet; break;
        case SceneText: EXPECT_EQ(quiet.out, afterBanner(loud.out)) << quiet << loud; break;
        case ReportOnly:
            ASSERT_FALSE(quiet.out.empty()) << quiet;
            EXPECT_NE(afterBanner(loud.out), quiet.out) << "the steps before the failure are left out";
            EXPECT_EQ(loud.out.substr(loud.out.size() - std::min(loud.out.size(), quiet.out.size())), quiet.out)
                << quiet << loud;
            break;
        case UsageText: EXPECT_EQ(quiet.out, kUsage) << quiet; break;
        }
    }
    // The quiet render wrote the same picture as the loud one.
    const korvel::e2e::Bytes loudPicture = readBytes("pic.bmp");
    ASSERT_EQ(run({"--quiet", "scene.kvl", "-o", "quiet"}).status, 0);
    EXPECT_EQ(readBytes("quiet.bmp"), loudPicture);
}

// --quiet leaves standard output where it was: a picture whose name leads there (a link to
// /dev/stdout, here a pipe) reaches it, or the run fails saying so; it is never lost with
// status 0.
TEST_F(Options, QuietNeverDropsAPictureThatGoesToStandardOutput) {
    writeFile("scene.kvl", basicScene());
    ASSERT_EQ(run({"scene.kvl", "-o", "plain"}).status, 0);
    const korvel::e2e::Bytes picture = readBytes("plain.bmp");
    ASSERT_FALSE(picture.empty());
    std::filesystem::create_symlink("/dev/stdout", sandbox.path("so.bmp"));
    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "--quiet" : "loud");
        std::vector<std::string> args = {"scene.kvl", "-o", "so"};
        if (quiet) args.insert(args.begin(), "--quiet");
        const RunResult r = run(args);
        if (r.status == 0) {
            ASSERT_GE(r.out.size(), picture.size()) << r;
            EXPECT_EQ(r.out.substr(quiet ? 0 : r.out.find("BM"), picture.size()),
                      std::string(picture.begin(), picture.end()));
        } else {
            EXPECT_NE(r.out.find("Cannot create the output file so.bmp"), std::string::npos) << r;
            EXPECT_NE(r.err, "") << "the reason is given";
        }
    }
}

} // namespace
