// --region from the outside: a picture of the region's size holding exactly the pixels the
// whole picture has there, the console of a whole render with the region named, and the
// option's mistakes.
#include <regex>

#include "e2e/harness.h"
#include "e2e/scenes.h"
#include "main/main.h"

using namespace korvel::e2e;

namespace {

// Each render runs scene.kvl with the given arguments appended. It removes out.ppm first, so a run
// that writes nothing cannot leave an earlier picture for readPicture to pick up. Every such run
// must end with status 0 and an empty standard error.
struct Region : KorvelRun {
    RunResult render(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-i", "scene.kvl"};
        all.insert(all.end(), args.begin(), args.end());
        std::filesystem::remove(sandbox.path("out.ppm"));
        const RunResult r = run(all);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.err, "");
        return r;
    }
};

TEST_F(Region, ARegionIsTheSameRectangleOfTheWholePicture) {
    const struct {
        // Half-open pixel rectangles: x0 and y0 are included, x1 and y1 are not. The list covers
        // the whole picture, single corner pixels, full rows and columns, and an inner block.
        int x0, y0, x1, y1;
    } regions[] = {{0, 0, 40, 30},  {0, 0, 1, 1},   {39, 29, 40, 30}, {13, 9, 27, 22}, {0, 11, 40, 12},
                   {31, 0, 40, 30}, {0, 0, 1, 30},  {17, 4, 18, 25},  {39, 0, 40, 30}, {20, 29, 33, 30}};
    // Six scenes in all: three anti-aliasing modes, each with drawing off and on. Each scene is
    // rendered whole once, then every region is rendered with one and with three threads.
    for (const char* antialiasing : {"none", "quick", "adaptive"}) {
        for (bool drawing : {false, true}) {
            SCOPED_TRACE(testing::Message() << antialiasing << (drawing ? ", drawing" : ""));
            writeFile("scene.kvl", mixedScene(40, 30, antialiasing, drawing));
            // The picture a region is cut from: random draws keyed by position from two threads on.
            const RunResult whole = render({"--threads", "2"});
            // Only the width is asserted here; the height of the whole picture is checked through
            // the pixel reads below.
            const Picture full = readPicture("out.ppm");
            ASSERT_EQ(full.width, 40);
            for (const auto& g : regions) {
                const std::vector<std::string> region = {"--region", std::to_string(g.x0), std::to_string(g.y0),
                                                         std::to_string(g.x1), std::to_string(g.y1)};
                for (const char* threads : {"1", "3"}) {
                    SCOPED_TRACE(testing::Message() << "region " << g.x0 << " " << g.y0 << " " << g.x1 << " " << g.y1
                                                    << ", threads " << threads);
                    std::vector<std::string> args = region;
                    args.insert(args.end(), {"--threads", threads});
                    const RunResult part = render(args);
                    const Picture picture = readPicture("out.ppm");
                    // The cut has size x1 - x0 by y1 - y0, so {13, 9, 27, 22} gives 14 x 13.
                    // Whole-picture pixel (x, y) sits at (x - x0, y - y0) in it.
                    ASSERT_EQ(picture.width, g.x1 - g.x0);
                    ASSERT_EQ(picture.height, g.y1 - g.y0);
                    for (int y = g.y0; y < g.y1; ++y)
                        for (int x = g.x0; x < g.x1; ++x)
                            ASSERT_EQ(picture.at(x - g.x0, y - g.y0), full.at(x, y)) << "pixel " << x << ", " << y;
                    // The console of the whole render, with the region's size and place, and the
                    // whole progress bar.
                    const std::string expected = std::regex_replace(
                        withoutTime(whole.out), std::regex(" Resolution:   40 x 30\n"),
                        " Resolution:   " + std::to_string(g.x1 - g.x0) + " x " + std::to_string(g.y1 - g.y0) +
                            "\n Region:       " + std::to_string(g.x0) + " " + std::to_string(g.y0) + " " +
                            std::to_string(g.x1) + " " + std::to_string(g.y1) + " of 40 x 30\n");
                    EXPECT_EQ(withoutTime(part.out), expected);
                }
            }
        }
    }
}

// With no --threads given, a drawing scene's region must come out byte for byte the same as with
// one thread.
TEST_F(Region, DrawingScenesUseEveryThreadForARegionByDefault) {
    // One thread would draw the same keyed numbers; the default gives the same picture.
    writeFile("scene.kvl", mixedScene(40, 30, "quick", true));
    render({"--region", "5", "5", "30", "20", "--threads", "1"});
    const Bytes one = readBytes("out.ppm");
    render({"--region", "5", "5", "30", "20"});
    EXPECT_EQ(readBytes("out.ppm"), one);
}

TEST_F(Region, BadRegionsAreNamedWithTheUsageText) {
    writeFile("scene.kvl", mixedScene(40, 30, "none", false)); // a 40 x 30 picture
    // The text after "got" is the four arguments joined by single spaces, so an empty last one
    // reads '0 0 8 '. A value past the int range, such as 99999999999, is reported as outside the
    // picture rather than as a non-integer. With -r 16 12 the bound is the 16 x 12 picture, not
    // the scene's 40 x 30.
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--region"}, "'--region' needs four integers X0 Y0 X1 Y1\n"},
        {{"--region", "1", "2", "3"}, "'--region' needs four integers X0 Y0 X1 Y1, got '1 2 3'\n"},
        {{"--region", "0", "0", "10.5", "8"}, "'--region' needs four integers X0 Y0 X1 Y1, got '0 0 10.5 8'\n"},
        {{"--region", "0", "0", "x", "8"}, "'--region' needs four integers X0 Y0 X1 Y1, got '0 0 x 8'\n"},
        {{"--region", "0", "0", "8", ""}, "'--region' needs four integers X0 Y0 X1 Y1, got '0 0 8 '\n"},
        {{"--region", "4", "0", "4", "8"}, "'--region' needs X1 above X0 and Y1 above Y0, got '4 0 4 8'\n"},
        {{"--region", "0", "9", "8", "3"}, "'--region' needs X1 above X0 and Y1 above Y0, got '0 9 8 3'\n"},
        {{"--region", "0", "0", "41", "30"}, "'--region' needs a rectangle inside the 40 x 30 picture, got '0 0 41 30'\n"},
        {{"--region", "-1", "0", "8", "8"}, "'--region' needs a rectangle inside the 40 x 30 picture, got '-1 0 8 8'\n"},
        {{"--region", "0", "0", "8", "99999999999"},
         "'--region' needs a rectangle inside the 40 x 30 picture, got '0 0 8 99999999999'\n"},
        {{"-r", "16", "12", "--region", "0", "0", "20", "10"},
         "'--region' needs a rectangle inside the 16 x 12 picture, got '0 0 20 10'\n"},
    };
    // Each bad region gives status 255 and exactly its one-line message on standard error. It ends
    // standard output with the usage text and writes no picture.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"-i", "scene.kvl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 255) << r;
        EXPECT_EQ(r.err, c.err);
        const std::string& usage = korvel::usageText();
        // The usage text is only the tail of standard output; the banner before it is not
        // compared.
        ASSERT_GE(r.out.size(), usage.size()) << r;
        EXPECT_EQ(r.out.substr(r.out.size() - usage.size()), usage) << r;
        EXPECT_FALSE(sandbox.exists("out.ppm"));
    }
}

} // namespace
