// The --threads option from the outside: the same picture whatever the number of threads
// when nothing is drawn at random, a repeatable picture for any number of threads from
// two on when something is, and the option's errors.
#include <functional>
#include <map>
#include <regex>

#include "e2e/harness.h"
#include "e2e/scenes.h"
#include "main/main.h"

using namespace korvel::e2e;

namespace {

// Fixture for the thread-count tests; its render helper always reads scene.kvl, so each test
// writes that file before the first render.
struct Threads : KorvelRun {
    // Renders scene.kvl with `args` added and returns the picture's bytes; the console
    // text (less the time) goes to `console` when given.
    Bytes render(const std::vector<std::string>& args, std::string* console = nullptr) {
        std::vector<std::string> all = {"-i", "scene.kvl"};
        all.insert(all.end(), args.begin(), args.end());
        // Removing the old picture first means readBytes sees only this run's output, so a run
        // that wrote nothing cannot pass with the bytes of the previous one.
        std::filesystem::remove(sandbox.path("out.ppm"));
        const RunResult r = run(all);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.err, "");
        // The time line shows the run got through rendering. The console text is compared only
        // through withoutTime, because run times differ from run to run.
        EXPECT_NE(r.out.find("\n\n Rendering time: "), std::string::npos) << r;
        if (console) *console = withoutTime(r.out);
        return readBytes("out.ppm");
    }
};

// Each case renders on one, three and four threads and on the default count. Every picture must
// equal the one-thread picture byte for byte, and the console texts of one thread, four threads
// and the default must match.
TEST_F(Threads, WithoutRandomDrawsEveryThreadCountGivesTheSamePicture) {
    const struct {
        const char* antialiasing;
        int width, height;
    } cases[] = {
        {"none", 41, 37},
        {"quick", 48, 37},
        {"adaptive", 45, 35},
        {"quick", 30, 7}, // fewer lines than one band: still one picture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.antialiasing);
        writeFile("scene.kvl", mixedScene(c.width, c.height, c.antialiasing, false));
        std::string oneConsole, fourConsole, defaultConsole;
        const Bytes one = render({"--threads", "1"}, &oneConsole);
        // Decoding the one-thread picture and checking its size means the comparisons below are
        // between real pictures of the asked size, not between two empty reads.
        const Picture picture = decodePicture(one, "out.ppm");
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        EXPECT_EQ(render({"--threads", "4"}, &fourConsole), one);
        EXPECT_EQ(render({"--threads", "3"}), one);
        EXPECT_EQ(render({}, &defaultConsole), one) << "the default uses every hardware thread";
        // The same marks under the same bar, whoever finished which line.
        EXPECT_EQ(fourConsole, oneConsole);
        EXPECT_EQ(defaultConsole, oneConsole);
    }
}

TEST_F(Threads, CommandLineOptionsStillApplyWithThreads) {
    writeFile("scene.kvl", mixedScene(20, 15, "none", false));
    // The second render puts -aaa before --threads, so the equality shows the order of options
    // does not matter. The decoded size 33 x 26 shows that -r overrides the scene's own 20 x 15.
    const Bytes one = render({"--threads", "1", "-aaa", "4", "-r", "33", "26"});
    EXPECT_EQ(render({"-aaa", "4", "--threads", "2", "-r", "33", "26"}), one);
    const Picture picture = decodePicture(one, "out.ppm");
    EXPECT_EQ(picture.width, 33);
    EXPECT_EQ(picture.height, 26);
}

// With the scene's random draws on, two, three and four threads must give one picture, even in a
// second run with the options reordered. One thread is expected to differ from them.
TEST_F(Threads, WithRandomDrawsTwoOrMoreThreadsRepeatOnePicture) {
    for (const char* antialiasing : {"none", "quick", "adaptive"}) {
        SCOPED_TRACE(antialiasing);
        writeFile("scene.kvl", mixedScene(36, 27, antialiasing, true));
        std::string twoConsole, fourConsole;
        const Bytes two = render({"-j", "--threads", "2"}, &twoConsole);
        // Two failed reads would compare equal, so an empty picture here would make every check
        // below pass for nothing.
        ASSERT_FALSE(two.empty());
        EXPECT_EQ(render({"-j", "--threads", "4"}, &fourConsole), two);
        EXPECT_EQ(render({"--threads", "4", "-j"}), two) << "a second run";
        EXPECT_EQ(render({"-j", "--threads", "3"}), two);
        // Only the four-thread console text is captured among the runs of two or more threads; it
        // must match the two-thread text.
        EXPECT_EQ(fourConsole, twoConsole);

        // One thread draws the C library's sequence: other noise, and the default.
        std::string oneConsole;
        // The one-thread picture must differ from the multi-thread one. A plain -j must reproduce
        // it, which shows the default count for such a scene is one.
        const Bytes one = render({"-j", "--threads", "1"}, &oneConsole);
        EXPECT_NE(one, two);
        EXPECT_EQ(render({"-j"}), one) << "a scene that draws renders on one thread by default";
        EXPECT_EQ(oneConsole, twoConsole);
    }
}

// The default must equal --threads 1, two threads must differ from it, and five threads must
// repeat the two-thread picture.
TEST_F(Threads, SmoothShadowsAloneMakeTheDefaultOneThread) {
    // No jitter: the smooth light and the fuzzy mirror are the only draws.
    writeFile("scene.kvl", mixedScene(30, 22, "quick", true));
    const Bytes one = render({"--threads", "1"});
    EXPECT_EQ(render({}), one);
    const Bytes two = render({"--threads", "2"});
    EXPECT_NE(two, one);
    EXPECT_EQ(render({"--threads", "5"}), two);
}

// A scene big enough to be read on several threads (over 2 MiB): a terrain of triangles and
// a field of spheres with surfaces between the runs and an included file in the middle.
// `fault` replaces the block at that place (counted in blocks; none when negative).
std::string bigScene(int fault = -1, const std::string& faulty = "") {
    // The head is fixed; after it come 100 x 100 cells, each normally two triangles, so a sound
    // scene has 20000 triangles, the count checked after the first render.
    std::string scene = "camera { position <0 14 -22> look_at <0 0 0> up <0 1 0> }\n"
                        "settings { display 40 30 output_name \"out\" output_type \"ppm\" }\n"
                        "light { position <-10 20 -10> color 1 1 1 attenuation_type \"none\" }\n";
    const int cells = 100;
    // The block counter advances with j in the inner loop's increment, so cell (i, j) is block i *
    // 100 + j; fault 7000 is row 70, cell 0.
    int block = 0;
    for (int i = 0; i < cells; ++i) {
        // A surface line starts each quarter of the rows, at i = 0, 25, 50 and 75, with red 0.3,
        // 0.4, 0.5 and 0.6.
        if (i % 25 == 0)
            scene += "surface { color 0." + std::to_string(3 + i / 25) + " 0.6 0.4 ambient 0.1 diffuse 0.8 }\n";
        // The include comes before row 50's cells, between two runs of primitives.
        if (i == 50) scene += "include \"part.kvl\"\n";
        for (int j = 0; j < cells; ++j, ++block) {
            const double x = (i - 50) * 0.2;
            const double z = (j - 50) * 0.2;
            const auto corner = [](double u, double v) {
                std::string text = "<";
                text += std::to_string(u);
                text += ' ';
                // The height steps by 0.06, from int(u * 7 + v * 3) % 5. For example, u = 0.2, v =
                // 0 gives int(1.4) = 1 and a height of 0.06. For negative sums C++ truncation and
                // % give a remainder down to -4, so heights go down to -0.24.
                text += std::to_string(0.3 * ((int(u * 7 + v * 3) % 5) / 5.0));
                text += ' ';
                text += std::to_string(v);
                text += '>';
                return text;
            };
            const std::string v00 = corner(x, z), v10 = corner(x + 0.2, z), v01 = corner(x, z + 0.2),
                              v11 = corner(x + 0.2, z + 0.2);
            const auto triangle = [&scene](const std::string& a, const std::string& b, const std::string& c) {
                scene += "triangle {";
                for (const std::string* v : {&a, &b, &c}) {
                    scene += " vertex ";
                    scene += *v;
                }
                scene += " }\n";
            };
            // A faulty block stands in for both triangles of its cell. The cell's sphere, if any,
            // is still written after it.
            if (block == fault) {
                scene += faulty;
            } else {
                triangle(v00, v10, v11);
                triangle(v00, v11, v01);
            }
            // One sphere every tenth cell of a row, 1000 in all, centred on the cell's far corner.
            if (j % 10 == 0) {
                scene += "sphere { center ";
                scene += v11;
                // 2 + j % 7 is a single digit from 2 to 8, so the radius text reads 0.02 to 0.08.
                // For example, j = 10 gives 5 and "0.05".
                scene += " radius 0.0";
                scene += std::to_string(2 + j % 7);
                scene += " }\n";
            }
        }
    }
    return scene;
}

TEST_F(Threads, BigScenesReadOnEveryThreadCountGiveTheSameRun) {
    const std::string part = "surface { color 0.2 0.3 0.9 diffuse 0.7 specular 0.4 roughness 20 }\n"
                             "sphere { center <0 2 0> radius 1.5 }\n";
    const std::string scene = bigScene();
    // 2 << 20 is 2097152 bytes, 2 MiB, the size the scene must pass.
    ASSERT_GT(scene.size(), std::size_t{2} << 20);
    writeFile("scene.kvl", scene);
    writeFile("part.kvl", part);
    std::string oneConsole, console;
    const Bytes one = render({"--threads", "1"}, &oneConsole);
    // The count of 20000 shows every cell was read on one thread, and that the include, which adds
    // a sphere, added no triangle.
    EXPECT_NE(oneConsole.find("Number of triangle(s):\t\t20000"), std::string::npos) << oneConsole;
    for (const char* threads : {"2", "3"}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(render({"--threads", threads}, &console), one);
        EXPECT_EQ(console, oneConsole);
    }

    // A fault in the middle of the terrain: the same report, diagnostic and status.
    writeFile("scene.kvl", bigScene(7000, "triangle { vertex <0 0 0> vertex <1 0 0> vertex <0, 1, 0> }\n"));
    const RunResult alone = run({"-i", "scene.kvl", "--threads", "1"});
    EXPECT_EQ(alone.status, 255) << alone;
    EXPECT_NE(alone.err.find("scene.kvl:"), std::string::npos) << alone;
    for (const char* threads : {"2", "3"}) {
        SCOPED_TRACE(threads);
        const RunResult r = run({"-i", "scene.kvl", "--threads", threads});
        EXPECT_EQ(r.status, alone.status);
        // Standard output and error must match the one-thread run exactly, so the fault reported
        // and the place it names cannot depend on which thread read it.
        EXPECT_EQ(r.out, alone.out);
        EXPECT_EQ(r.err, alone.err);
    }
}

// A terrain of `rows` rows of 100 cells (two triangles each, a sphere every tenth cell) lifted
// by `lift`, about 23 KiB a row, with `before(row)` written before each row; 100 rows make a
// file big enough to be read on several threads.
std::string terrain(int rows, double lift, const std::function<std::string(int)>& before) {
    std::string scene;
    // lift raises every corner by the same amount; the included part uses 3.0 so its terrain
    // stands above the main one.
    const auto corner = [lift](double u, double v) {
        std::string text = "<";
        text += std::to_string(u);
        text += ' ';
        text += std::to_string(lift + 0.3 * ((int(u * 7 + v * 3) % 5) / 5.0));
        text += ' ';
        text += std::to_string(v);
        text += '>';
        return text;
    };
    for (int i = 0; i < rows; ++i) {
        // The text for a row goes before all of that row's cells.
        scene += before(i);
        for (int j = 0; j < 100; ++j) {
            const double x = (i - 50) * 0.2, z = (j - 50) * 0.2;
            const std::string v00 = corner(x, z), v10 = corner(x + 0.2, z), v01 = corner(x, z + 0.2),
                              v11 = corner(x + 0.2, z + 0.2);
            scene += "triangle { vertex " + v00 + " vertex " + v10 + " vertex " + v11 + " }\n";
            scene += "triangle { vertex " + v00 + " vertex " + v11 + " vertex " + v01 + " }\n";
            if (j % 10 == 0) scene += "sphere { center " + v11 + " radius 0.0" + std::to_string(2 + j % 7) + " }\n";
        }
    }
    return scene;
}

// Fixed head for the terrain scenes: camera, a 40 x 30 ppm named out, one light and a starting
// surface.
const char* const kTerrainHead = "camera { position <0 14 -22> look_at <0 0 0> up <0 1 0> }\n"
                                 "settings { display 40 30 output_name \"out\" output_type \"ppm\" }\n"
                                 "light { position <-10 20 -10> color 1 1 1 attenuation_type \"none\" }\n"
                                 "surface { color 0.7 0.6 0.4 ambient 0.1 diffuse 0.8 }\n";

// Big scenes, sound and broken, each read on one, two and three threads: the same picture and
// console text, or the same report, diagnostic and status. The faults stand where workers read
// ahead of the main thread: in a run of primitives, in the surfaces and declarations between
// runs, in a big included file, in a mesh block, at the very end.
TEST_F(Threads, BigScenesSoundAndBrokenReadTheSameOnEveryThreadCount) {
    // inserts is taken by value, because std::map::operator[] needs a non-const map; rows with no
    // entry get an empty string. The reference captured in the inner lambda is used only while
    // terrain runs inside this call.
    const auto scene = [](std::map<int, std::string> inserts, const std::string& tail = "") {
        return kTerrainHead + terrain(100, 0.0, [&inserts](int row) { return inserts[row]; }) + tail;
    };
    const auto part = [](std::map<int, std::string> inserts) {
        return terrain(100, 3.0, [&inserts](int row) { return inserts[row]; });
    };
    // A small OBJ model with four vertices and four triangular faces, read through the mesh block
    // at row 70.
    const std::string model = "v -1 4 0\nv 1 4 0\nv 0 6 0\nv 0 5 1\nf 1 2 3\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    const std::string surfaces = "surface { color 0.2 0.5 0.9 diffuse 0.6 specular 0.5 roughness 20 }\n";
    const struct {
        const char* name;
        Files files;
        bool fails;
    } cases[] = {
        {"surfaces, declarations, an include and a mesh between the runs",
         {{"scene.kvl", scene({{10, "declare \"sand\" color 0.9 0.8 0.5\n"},
                               {20, surfaces},
                               {30, "surface { color #sand diffuse 0.7 }\n"},
                               {45, "include \"part.kvl\"\n"},
                               {60, "[ a comment with sphere { radius } in it ]\nsurface { }\n"},
                               {70, "mesh { file \"model.obj\" scale 0.5 }\n"},
                               {85, "light { position <10 20 -10> color 0.3 0.3 0.3 }\n" + surfaces}})},
          {"part.kvl", part({{0, surfaces}, {50, "surface { color 0.9 0.2 0.2 }\n"}})},
          {"model.obj", model}},
         false},
        {"a fault in a run of primitives",
         {{"scene.kvl", scene({{63, "triangle { vertex <0 0 0> vertex <1 0 0> vertex <0, 1, 0> }\n"}})}},
         true},
        {"two faults: the first is reported",
         {{"scene.kvl", scene({{20, "surface { diffuse -1x }\n"}, {80, "sphere { radius 1 }\n"}})}},
         true},
        {"the last block cut short", {{"scene.kvl", scene({}, "triangle { vertex <0 0 0> vertex <1 0")}}, true},
        {"a colour named before it is declared",
         {{"scene.kvl", scene({{40, "surface { color #late }\n"}, {80, "declare \"late\" color 1 0 0\n"}})}},
         true},
        {"a wrong choice in a surface between runs",
         {{"scene.kvl", scene({{55, "surface { reflection 0.5 reflection_type \"fuzy\" }\n"}})}},
         true},
        {"a block left open", {{"scene.kvl", scene({{30, "sphere { center <0 0 0> radius 1\n"}})}}, true},
        {"a string left open", {{"scene.kvl", scene({{65, "declare \"open color 1 1 1\n"}})}}, true},
        {"an unknown word at the top level", {{"scene.kvl", scene({{75, "spehre { radius 1 }\n"}})}}, true},
        {"a fault in a big included file",
         {{"scene.kvl", scene({{45, "include \"part.kvl\"\n"}})},
          {"part.kvl", part({{20, surfaces}, {70, "plane { normal <0 0 0> distance 1 }\n"}})}},
         true},
        {"a mesh whose file is missing",
         {{"scene.kvl", scene({{70, "mesh { file \"nowhere.obj\" }\n"}})}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, content] : c.files) writeFile(name, content);
        // Every case's scene.kvl must pass 2 MiB, including the one whose last block is cut short,
        // so that each is big enough to be read on several threads.
        ASSERT_GT(c.files.at("scene.kvl").size(), std::size_t{2} << 20);
        std::filesystem::remove(sandbox.path("out.ppm"));
        const RunResult alone = run({"-i", "scene.kvl", "--threads", "1"});
        // A case must fail on one thread exactly when it is marked as failing.
        ASSERT_EQ(alone.status != 0, c.fails) << alone;
        // The picture is read only after a sound run, since a failing run is expected to leave
        // none.
        const Bytes picture = c.fails ? Bytes{} : readBytes("out.ppm");
        if (c.fails) {
            EXPECT_NE(alone.err.find(": error: "), std::string::npos) << alone;
        }
        for (const char* threads : {"2", "3"}) {
            SCOPED_TRACE(std::string(threads) + " threads");
            // Removing the picture before each run lets the check for a failing case show that
            // this run, not an earlier one, wrote nothing.
            std::filesystem::remove(sandbox.path("out.ppm"));
            const RunResult r = run({"-i", "scene.kvl", "--threads", threads});
            EXPECT_EQ(r.status, alone.status);
            // Console text is compared without the time, which differs between runs; standard
            // error is compared whole.
            EXPECT_EQ(withoutTime(r.out), withoutTime(alone.out));
            EXPECT_EQ(r.err, alone.err);
            if (!c.fails) {
                EXPECT_EQ(readBytes("out.ppm"), picture);
            } else {
                EXPECT_FALSE(sandbox.exists("out.ppm"));
            }
        }
    }
}

// Each bad value must end the run with status 255, the banner's first line and then the usage text
// on standard output, the single line naming the argument on standard error, and no picture.
TEST_F(Threads, BadThreadCountsPrintTheUsageText) {
    writeFile("scene.kvl", mixedScene(8, 6, "none", false));
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* err; // the line naming the wrong argument
    } cases[] = {
        {"zero", {"-i", "scene.kvl", "--threads", "0"}, "'--threads' needs an integer of at least 1, got '0'\n"},
        {"not a number", {"-i", "scene.kvl", "--threads", "x"}, "'--threads' needs an integer of at least 1, got 'x'\n"},
        {"negative", {"-i", "scene.kvl", "--threads", "-2"}, "'--threads' needs an integer of at least 1, got '-2'\n"},
        {"trailing letters", {"-i", "scene.kvl", "--threads", "2x"},
         "'--threads' needs an integer of at least 1, got '2x'\n"},
        {"empty", {"-i", "scene.kvl", "--threads", ""}, "'--threads' needs an integer of at least 1, got ''\n"},
        {"too large", {"-i", "scene.kvl", "--threads", "99999999999"},
         "'--threads' needs an integer of at least 1, got '99999999999'\n"},
        {"missing value", {"-i", "scene.kvl", "--threads"}, "'--threads' needs an integer of at least 1\n"},
        {"short form does not exist", {"-i", "scene.kvl", "-threads", "2"}, "unknown option '-threads'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 255) << r;
        // Standard output must begin with the banner's start.
        ASSERT_EQ(r.out.compare(0, kBannerStart.size(), kBannerStart), 0) << r;
        // The search for the newline starts at index 1, so a newline at index 0 is passed over;
        // everything after the banner's first line must equal the usage text exactly.
        EXPECT_EQ(r.out.substr(r.out.find('\n', 1) + 1), korvel::usageText()) << r;
        EXPECT_EQ(r.err, c.err);
        // The scene is never rendered, because the arguments fail before any picture is written.
        EXPECT_FALSE(sandbox.exists("out.ppm"));
    }
}

} // namespace
