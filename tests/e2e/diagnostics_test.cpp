// Scene faults shown where they stand: after the parser's report on standard output,
// standard error carries one diagnostic in the form compilers use (file, line within that
// file, column, what went wrong), the source line with a caret, and a note for each
// including file. Also what reading a scene file accepts beyond single-word strings.
#include <sys/stat.h>

#include <chrono>

#include "e2e/harness.h"

using namespace korvel::e2e;

namespace {

// Three blocks a scene needs, one a line: a body written after them starts on line 4.
const std::string kHead =
    "camera { position <0 -10 0> look_at <0 0 0> }\n"
    "settings { display 4 3 output_name \"out\" output_type \"ppm\" }\n"
    "surface { color 1 1 1 diffuse 0.8 ambient 0.2 }\n";

// Adds nothing to KorvelRun; it only gives these tests their own suite name.
struct Diagnostics : KorvelRun {};

// One row per class of fault: the files, the report after the parsing lines, and all of
// standard error.
TEST_F(Diagnostics, EveryClassOfFaultIsShownWhereItStands) {
    const struct {
        const char* what;
        Files files;                // scene.kvl is the scene read
        std::vector<std::string> reads; // the files the run says it parses, in order
        // Standard output after the parsing lines, compared exactly, so a stray blank or newline
        // fails the row.
        std::string report;
        // All of standard error, compared exactly: the diagnostic line, the source line and the
        // caret line, then one note per including file, nearest includer first (lib/a.kvl before
        // scene.kvl in the last row).
        std::string err;
    } cases[] = {
        {"unknown entry",
         {{"scene.kvl", kHead + "sphere { centre <0 1 0> radius 1 }\n"}},
         {"scene.kvl"},
         "\n Parser Error - line: 4 -  Unkown parameter in sphere structure\n",
         "scene.kvl:4:10: error: unknown entry 'centre' in sphere block; did you mean 'center'?\n"
         "sphere { centre <0 1 0> radius 1 }\n"
         "         ^\n"},
        {"unknown entry of another spelling",
         {{"scene.kvl", kHead + "surface {\n\tcolour 1 0 0\n}\n"}},
         {"scene.kvl"},
         "\n Parser Error - line: 5 -  Unkown parameter in surface structure\n",
         "scene.kvl:5:2: error: unknown entry 'colour' in surface block; did you mean 'color'?\n"
         "\tcolour 1 0 0\n"
         "\t^\n"},
        {"unknown top-level word",
         {{"scene.kvl", kHead + "shpere { center <0 1 0> radius 1 }\n"}},
         {"scene.kvl"},
         "\n Scene parser returned error: 0 'shpere'\n\n Parser Error - line: 4 -  Unkown term\n",
         "scene.kvl:4:1: error: unknown word 'shpere' at the top level; did you mean 'sphere'?\n"
         "shpere { center <0 1 0> radius 1 }\n"
         "^\n"},
        {"top-level character",
         {{"scene.kvl", kHead + "  # colours\n"}},
         {"scene.kvl"},
         "\n Scene parser returned error: 14 ''\n\n Parser Error - line: 4 -  Unkown term\n",
         "scene.kvl:4:3: error: unexpected '#' at the top level: expected a block keyword such as sphere, include "
         "or declare\n"
         "  # colours\n"
         "  ^\n"},
        {"missing entry",
         {{"scene.kvl", kHead + "sphere {\n  radius 1\n}\n"}},
         {"scene.kvl"},
         "\n Parser Error - line: 6 -  error in sphere structure declaration\n",
         "scene.kvl:6:1: error: missing 'center' in sphere block (opened at 4:1)\n"
         "}\n"
         "^\n"},
        {"missing entry of a spot light",
         {{"scene.kvl", kHead + "light { position <0 0 9> color 1 1 1 light_type \"spot\" }\n"}},
         {"scene.kvl"},
         "\n Parser Error - line: 4 -  Error in light structure - missing parameters\n",
         "scene.kvl:4:56: error: missing 'target' in light block (opened at 4:1); a spot light needs one\n"
         "light { position <0 0 9> color 1 1 1 light_type \"spot\" }\n"
         "                                                       ^\n"},
        {"repeated entry",
         {{"scene.kvl", kHead + "sphere { center <0 0 0>\n  radius 1 radius 2 }\n"}},
         {"scene.kvl"},
         "\n Parser Error - line: 5 -  error in sphere structure declaration\n",
         "scene.kvl:5:12: error: 'radius' given twice in sphere block (first at 5:3)\n"
         "  radius 1 radius 2 }\n"
         "           ^\n"},
        {"end of file in a block",
         {{"scene.kvl", kHead + "sphere {\n  center <0 0 0>\n\n"}},
         {"scene.kvl"},
         "\n Parser Error - line: 7 -  Unkown parameter in sphere structure\n",
         "scene.kvl:5:17: error: end of file inside the sphere block opened at 4:1\n"
         "  center <0 0 0>\n"
         "                ^\n"},
        {"bad character",
         {{"scene.kvl", kHead + "sphere { center <0 1 0> radius 1 } // the ball\n"}},
         {"scene.kvl"},
         "\n Syntaxic analyser stopped on character: '/'\n Please review the script\n Parser Error - line: 4\n",
         "scene.kvl:4:36: error: '//' is not a comment: use ';' or [ ... ]\n"
         "sphere { center <0 1 0> radius 1 } // the ball\n"
         "                                   ^\n"},
        {"bad vector",
         {{"scene.kvl", kHead + "sphere { center <0, 1.5, -2> radius 1 }\n"}},
         {"scene.kvl"},
         "\n Syntaxic analyser stopped on character: ','\n Please review the script\n Parser Error - line: 4\n",
         "scene.kvl:4:19: error: ',' between vector components: write <0 1.5 -2>\n"
         "sphere { center <0, 1.5, -2> radius 1 }\n"
         "                  ^\n"},
        {"short vector",
         {{"scene.kvl", kHead + "sphere { center <0 1> radius 1 }\n"}},
         {"scene.kvl"},
         "\n Parser Error - line: 4 -  z componente expected\n",
         "scene.kvl:4:21: error: the vector ends after 2 components: write <x y z>\n"
         "sphere { center <0 1> radius 1 }\n"
         "                    ^\n"},
        {"string choice",
         {{"scene.kvl", kHead + "surface { reflection_type \"fuzy\" }\n"}},
         {"scene.kvl"},
         "\n Parser Error - line: 4 -  invalid reflection type specified\n",
         "scene.kvl:4:27: error: \"fuzy\" is not one of \"sharp\" or \"fuzzy\"; did you mean 'fuzzy'?\n"
         "surface { reflection_type \"fuzy\" }\n"
         "                          ^\n"},
        {"missing include",
         {{"scene.kvl", kHead + "include \"colours.kvl\"\n"}},
         {"scene.kvl"},
         "\n Scene file: colours.kvl could no be opened\n",
         "scene.kvl:4:9: error: cannot open 'colours.kvl': No such file or directory\n"
         "include \"colours.kvl\"\n"
         "        ^\n"},
        {"folder as include",
         {{"scene.kvl", kHead + "include \"lib\"\n"}, {"lib/colours.kvl", ""}},
         {"scene.kvl"},
         "\n Scene file: lib could no be opened\n",
         "scene.kvl:4:9: error: cannot open 'lib': Is a directory\n"
         "include \"lib\"\n"
         "        ^\n"},
        {"fault in a file included two levels deep",
         {{"scene.kvl", kHead + "include \"lib/a.kvl\"\n"},
          {"lib/a.kvl", "; the middle file\ninclude \"b.kvl\"\n"},
          {"lib/b.kvl", "surface {\n  diffuse x\n}\n"}},
         {"scene.kvl", "lib/a.kvl", "lib/b.kvl"},
         "\n Parser Error - line: 6 -  Decimal value expected\n",
         "lib/b.kvl:2:11: error: expected a decimal number, got 'x'\n"
         "  diffuse x\n"
         "          ^\n"
         "lib/a.kvl:2: note: included from here\n"
         "scene.kvl:4: note: included from here\n"},
    };
    // A new Sandbox per row keeps one row's files out of the next, such as lib/ from the folder
    // row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        // The row's files go in with the run, so they exist only in this row's sandbox.
        const RunResult r = box.run({"-i", "scene.kvl"}, c.files);
        // Every fault class ends with status 255, the same status the refused command lines use.
        EXPECT_EQ(r.status, 255) << r;
        std::string parsing;
        // One parsing line per file read, in order, with the path shown relative to the run's
        // folder: b.kvl, included from lib/a.kvl, shows as lib/b.kvl.
        for (const std::string& name : c.reads) parsing += "\n Parsing " + name;
        // The comparison covers everything after the banner, so an extra parsing line or a report
        // printed twice fails the row.
        EXPECT_EQ(afterBanner(r.out), parsing + c.report) << r;
        EXPECT_EQ(r.err, c.err) << r;
    }
}

TEST_F(Diagnostics, SceneFileThatCannotBeOpenedSaysWhy) {
    // Writing a file inside it is what makes 'folder' exist as a directory for the second row.
    writeFile("folder/scene.kvl", kHead);
    const struct {
        const char* name;
        std::string err;
    } cases[] = {
        {"absent.kvl", "absent.kvl: error: cannot open the scene file: No such file or directory\n"},
        {"folder", "folder: error: cannot open the scene file: Is a directory\n"},
        {"/dev/null", "/dev/null: error: cannot open the scene file: Is a device, not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike the include rows, the diagnostic has no line, column or source line, only the
        // name as it was given on the command line.
        const RunResult r = run({"-i", c.name});
        EXPECT_EQ(r.status, 255) << r;
        // Standard output is the same sentence in every row; only standard error tells the three
        // causes apart.
        EXPECT_EQ(afterBanner(r.out), "\n Scene file: " + std::string(c.name) + " could no be opened\n") << r;
        EXPECT_EQ(r.err, c.err) << r;
    }
}

// Opening a FIFO for reading blocks until a writer appears; the 20-second limit turns such a hang
// into timedOut rather than a stuck test.
TEST_F(Diagnostics, FifoAsSceneOrIncludeFailsFastWithoutWaitingForAWriter) {
    // The FIFO sits in the sandbox, so the scene's include "pipe.kvl" resolves to it.
    ASSERT_EQ(mkfifo(sandbox.path("pipe.kvl").c_str(), 0600), 0);
    writeFile("scene.kvl", kHead + "include \"pipe.kvl\"\n");
    const auto limit = std::chrono::seconds(20);

    const RunResult include = sandbox.run({"-i", "scene.kvl"}, {}, limit);
    ASSERT_FALSE(include.timedOut) << include;
    EXPECT_EQ(include.status, 255) << include;
    // Only one parsing line: the FIFO is refused before it is reported as a file being parsed.
    EXPECT_EQ(afterBanner(include.out), "\n Parsing scene.kvl\n Scene file: pipe.kvl could no be opened\n");
    EXPECT_EQ(include.err, "scene.kvl:4:9: error: cannot open 'pipe.kvl': Is a FIFO (named pipe), not a regular file\n"
                           "include \"pipe.kvl\"\n"
                           "        ^\n");

    // The same FIFO given directly as the scene gets the scene-file form of the message, with no
    // position.
    const RunResult scene = sandbox.run({"-i", "pipe.kvl"}, {}, limit);
    ASSERT_FALSE(scene.timedOut) << scene;
    EXPECT_EQ(scene.status, 255) << scene;
    EXPECT_EQ(scene.err, "pipe.kvl: error: cannot open the scene file: Is a FIFO (named pipe), not a regular file\n");
}

TEST_F(Diagnostics, ReadErrorIsAnErrorNotAnEndOfFile) {
    // Reading the process's own memory from address 0 fails with an input/output error.
    if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
    // The file opens but its first read fails. Standard output therefore says it could not be read
    // rather than not opened, and the diagnostic points at 1:1 with no source line, because
    // nothing was read.
    const RunResult r = run({"-i", "/proc/self/mem"});
    EXPECT_EQ(r.status, 255) << r;
    EXPECT_EQ(afterBanner(r.out), "\n Scene file: /proc/self/mem could not be read\n") << r;
    EXPECT_EQ(r.err, "/proc/self/mem:1:1: error: cannot read the file: Input/output error\n") << r;
}

// Quoted strings hold folders, blanks and dashes: a scene in one folder includes a library
// file in a folder beside it and writes its picture into another folder.
TEST_F(Diagnostics, StringsHoldPathsWithFoldersBlanksAndDashes) {
    // The include is resolved against the scene's folder (scenes/sub dir/colors-1.kvl), while
    // output_name is resolved against the run's folder (renders/final-1.ppm). `color #sea` takes
    // the colour declared under the name sea in the included file.
    const std::string scene = "camera { position <0 -10 0> look_at <0 0 0> }\n"
                              "settings { display 4 3 output_name \"renders/final-1\" output_type \"ppm\" }\n"
                              "include \"sub dir/colors-1.kvl\"\n"
                              "surface { color #sea diffuse 0.8 ambient 0.2 }\n"
                              "light { position <-10 -10 10> color 1 1 1 }\n"
                              "sphere { center <0 0 0> radius 2 }\n";
    // renders/keep is an empty file whose only job is to create the renders folder: a missing
    // output folder stops a run (see UnwritablePictureStopsBeforeTracing).
    const RunResult r = run({"-i", "scenes/main.kvl"},
                            {{"scenes/main.kvl", scene},
                             {"scenes/sub dir/colors-1.kvl", "declare \"sea\" color 0 1 0\n"},
                             {"renders/keep", ""}});
    ASSERT_EQ(r.status, 0) << r;
    // Both parsing lines show the path joined to the scene's folder, with the blank in "sub dir"
    // kept as it is.
    EXPECT_NE(r.out.find("\n Parsing scenes/main.kvl\n Parsing scenes/sub dir/colors-1.kvl"), std::string::npos) << r;
    const Picture picture = readPicture("renders/final-1.ppm");
    ASSERT_EQ(picture.width, 4);
    // Pixel (2, 1) of the 4 x 3 picture lies on the sphere of radius 2. Channel 1 above channel 0
    // shows that the declared 0 1 0 reached the surface.
    EXPECT_GT(picture.at(2, 1)[1], picture.at(2, 1)[0]) << "the ball takes the included green";
}

TEST_F(Diagnostics, ByteOrderMarkIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    // basicScene with a 4 x 3 settings block keeps the run small; status 0 shows the mark never
    // reached the parser as stray characters.
    const RunResult clean = run({"-i", "scene.kvl"}, {{"scene.kvl", bom + basicScene(settingsBlock(4, 3))}});
    EXPECT_EQ(clean.status, 0) << clean;

    // Columns count from the first character after the mark, which the source line leaves out.
    const RunResult fault = run({"-i", "scene.kvl"}, {{"scene.kvl", bom + "sphere { centre <0 1 0> radius 1 }\n"}});
    EXPECT_EQ(fault.status, 255) << fault;
    EXPECT_EQ(fault.err, "scene.kvl:1:10: error: unknown entry 'centre' in sphere block; did you mean 'center'?\n"
                         "sphere { centre <0 1 0> radius 1 }\n"
                         "         ^\n");
}

} // namespace
