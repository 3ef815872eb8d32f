// Hostile input: whatever a scene file or the command line holds, korvel renders or stops
// with its message and a non-zero status; it never crashes, hangs, trips a sanitizer or
// leaves a broken picture behind a success.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "main/main.h"

using namespace korvel::e2e;

namespace {

// One way a row may end: the status, the end of standard output and all of standard
// error. A row that renders (status 0) must also leave a `width` x `height` out.ppm.
struct Outcome {
    // The exit status the run must end with. renders() sets 0, stopsAt() and stopsWith() set 255,
    // and the queue-full outcome sets 1.
    int status;
    // Standard output must end with this text. An empty string matches any output, because check()
    // compares only the last outEnd.size() characters.
    std::string outEnd;
    // Must equal all of standard error, byte for byte. The default, an empty string, demands a run
    // that writes nothing there.
    std::string err = "";
    // Checked against the decoded out.ppm only when status is 0. Refused outcomes leave both at 0.
    int width = 0;
    int height = 0;
};

// One hostile case: a label, a command line, the files to place in the sandbox, and the outcomes
// it may end in.
struct Row {
    // Shown through SCOPED_TRACE on every failure of this row, to tell rows apart.
    std::string what;
    // Arguments after the program name. Sandbox::run adds KORVEL_BIN in front.
    std::vector<std::string> args;
    // Written into the row's fresh sandbox before the run. Names may hold folders.
    Files files;
    // check() prints allowed.front() when nothing matches, so every row lists at least one
    // outcome.
    std::vector<Outcome> allowed; // the first that matches status and output wins
};

// Four blocks, one a line: an element written after them starts on line 5. The picture is
// a tiny PPM so every rendering row stays fast.
const std::string kHead =
    "camera { position <0 -10 0> look_at <0 0 0> }\n"
    "settings { display 4 3 output_name \"out\" output_type \"ppm\" }\n"
    "surface { color 1 1 1 diffuse 0.8 ambient 0.2 }\n"
    "light { position <-10 -10 10> color 1 1 1 }\n";
const std::string kScene = kHead + "sphere { center <0 0 0> radius 2 }\n";

// The last text korvel prints on standard output when the parser stops. The messages given start
// with a space, so parserError(5, " token too long") yields "\n Parser Error - line: 5 -  token
// too long\n" with two spaces after the dash.
std::string parserError(int line, const std::string& message) {
    return "\n Parser Error - line: " + std::to_string(line) + " - " + message + "\n";
}

// A rendering run ends its output with the timing line " second(s)\n" and writes nothing to
// standard error. The size defaults to kHead's display of 4 x 3.
Outcome renders(int width = 4, int height = 3) { return Outcome{0, " second(s)\n", "", width, height}; }
// A parser stop at `line`. The stdout report is built by parserError(), and the exact stderr
// diagnostic is passed in.
Outcome stopsAt(int line, const std::string& message, const std::string& err = "") {
    return Outcome{255, parserError(line, message), err};
}
// A refusal whose stdout ends with `report`, for stops that are not reported as a parser line.
Outcome stopsWith(const std::string& report, const std::string& err = "") { return Outcome{255, report, err}; }

// The diagnostic on standard error of a fault in scene.kvl at `line`, `column`, with the
// source line as shown.
std::string diagnostic(int line, int column, const std::string& what, const std::string& shown) {
    // Three lines: the located message, the shown source line, and a caret under the 1-based
    // column. For example, column 10 gives nine spaces before the '^', and column 1 gives none.
    return "scene.kvl:" + std::to_string(line) + ":" + std::to_string(column) + ": error: " + what + "\n" + shown +
           "\n" + std::string(static_cast<std::size_t>(column - 1), ' ') + "^\n";
}

// The notes of a fault `depth` includes deep in a cycle of a.kvl and b.kvl started by `first`.
std::string cycleNotes(int depth, const std::string& first, const std::string& second) {
    // Notes run from level depth - 1 down to 0, and even levels name `first`. With depth 3, first
    // "a.kvl" and second "b.kvl", the notes name a.kvl, b.kvl and a.kvl in that order.
    std::string notes;
    for (int level = depth - 1; level >= 0; --level)
        notes += (level % 2 == 0 ? first : second) + ":1: note: included from here\n";
    return notes;
}

// The exact standard error of a run whose priority queue ran out. It is paired with status 1 and
// any standard output.
const char* const kQueueFull =
    "\n\n KORVEL is out of space...\n Please use the -pqs or --pqsize switch to increase the priority queue size\n";

// A sanitized korvel must report a failed allocation as the program does (null from
// malloc), not abort; the option is added for the runs of this file only.
void letAllocationsFail() {
    // Existing sanitizer options are kept, and the setting is only appended after them.
    const char* current = std::getenv("ASAN_OPTIONS");
    std::string options = current ? current : "";
    // Any setting of allocator_may_return_null already present, whatever its value, is left as it
    // is and not overridden.
    if (options.find("allocator_may_return_null") == std::string::npos) {
        // Options in ASAN_OPTIONS are separated by ':'.
        if (!options.empty()) options += ":";
        options += "allocator_may_return_null=1";
        // Set in this test process's environment. runCommand uses execv, so every child started
        // afterwards inherits it.
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
}

class Hostile : public KorvelRun {
protected:
    // Runs before each test of this fixture, so the option is in place before the first run. Calls
    // after the first change nothing, because the option is then present.
    void SetUp() override { letAllocationsFail(); }

    // Runs every row in a fresh sandbox; each must end in one of its allowed outcomes
    // within the time limit, without a signal or a sanitizer report.
    void check(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            // Every failure reported inside this iteration carries the row's label.
            SCOPED_TRACE(row.what);
            // A sandbox per row, removed at the end of the iteration. An out.ppm left by one row
            // can never satisfy or spoil the picture check of the next. The fixture's own sandbox
            // is not used here.
            Sandbox box;
            // Sixty seconds per row instead of the default 300, so a hang is caught sooner.
            const RunResult r = box.run(row.args, row.files, std::chrono::seconds(60));
            // An ASSERT returns from check() itself, so a timeout or a signal ends the whole test
            // and skips the rows after this one.
            ASSERT_FALSE(r.timedOut) << r;
            ASSERT_FALSE(r.signaled) << r;
            // Sanitizer reports go to standard error. "runtime error" is the phrase the
            // undefined-behaviour sanitizer prints.
            EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r;
            EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r;
            const Outcome* matched = nullptr;
            // Outcomes are tried in the order listed: the status must be equal, the output must
            // end with outEnd, and the error text must be identical.
            for (const Outcome& one : row.allowed) {
                // The size test comes first, so that compare() is never asked for a position
                // before the start of the output.
                if (r.status == one.status && r.out.size() >= one.outEnd.size() &&
                    r.out.compare(r.out.size() - one.outEnd.size(), one.outEnd.size(), one.outEnd) == 0 &&
                    r.err == one.err) {
                    matched = &one;
                    break;
                }
            }
            // With no match, the failure shows the first allowed ending next to the whole run.
            ASSERT_NE(matched, nullptr) << "no allowed outcome; expected first:\n"
                                        << row.allowed.front().outEnd << r;
            // A render must leave out.ppm, the name kHead sets, with the promised size.
            // readPicture adds a failure and yields 0 x 0 when the file is missing or malformed.
            if (matched->status == 0) {
                const Picture picture = box.readPicture("out.ppm");
                EXPECT_EQ(picture.width, matched->width);
                EXPECT_EQ(picture.height, matched->height);
            } else {
                // Checked for every non-zero status, including the queue-full status 1 and rows
                // that send output elsewhere with -o.
                EXPECT_FALSE(box.exists("out.ppm")) << "a refused run leaves no picture";
            }
        }
    }
};

TEST_F(Hostile, SceneFilesThatAreNotScenes) {
    // The explicit length keeps the embedded NUL bytes, which the const char* constructor alone
    // would stop at.
    const std::string garbage("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xfe\x01", 20);
    // The count fits in an int but exceeds the four vertices given. The diagnostic's column is
    // kPolygon.size(), so the caret sits under the closing brace.
    const std::string kPolygon = "polygon { 2000000000 vertex <0 0 0> vertex <1 0 0> vertex <1 0 1> vertex <0 0 1> }";
    // The include cycle row accepts either file as the one refused. Each alternative pairs its
    // file with notes from cycleNotes(200, ...) that alternate in the matching order.
    check({
        {"binary garbage", {"-i", "scene.kvl"}, {{"scene.kvl", garbage}},
         {stopsWith("\n Syntaxic analyser stopped on character: '\x89'\n Please review the script"
                    "\n Parser Error - line: 1\n",
                    diagnostic(1, 1, "unexpected byte 0x89", "\x89PNG"))}},
        {"NUL bytes", {"-i", "scene.kvl"}, {{"scene.kvl", kHead + std::string(3, '\0')}},
         {stopsWith(std::string("\n Syntaxic analyser stopped on character: '") + '\0' +
                        "'\n Please review the script\n Parser Error - line: 5\n",
                    diagnostic(5, 1, "unexpected byte 0x00", "???"))}},
        {"empty file", {"-i", "scene.kvl"}, {{"scene.kvl", ""}},
         {stopsWith(" Missing camera!", "\nscene.kvl: error: the scene has no camera block; every scene needs a "
                                        "camera, a settings and a surface block\n")}},
        {"a folder as the scene", {"-i", "."}, {},
         {stopsWith("\n Scene file: . could no be opened\n",
                    ".: error: cannot open the scene file: Is a directory\n")}},
        {"include cycle",
         {"-i", "a.kvl"},
         {{"a.kvl", "include \"b.kvl\"\n"}, {"b.kvl", "include \"a.kvl\"\n"}},
         {stopsWith("\n Scene file: b.kvl could no be opened\n Includes are nested too deeply (more than 200 "
                    "levels).\n",
                    "\nb.kvl:1:9: warning: an include cycle: a.kvl includes b.kvl, which includes a.kvl\n"
                    "a.kvl:1:9: error: includes nested more than 200 levels deep: 'b.kvl' is already being read (an "
                    "include cycle)\ninclude \"b.kvl\"\n        ^\n" +
                        cycleNotes(200, "a.kvl", "b.kvl")),
          stopsWith("\n Scene file: a.kvl could no be opened\n Includes are nested too deeply (more than 200 "
                    "levels).\n",
                    "\nb.kvl:1:9: warning: an include cycle: a.kvl includes b.kvl, which includes a.kvl\n"
                    "b.kvl:1:9: error: includes nested more than 200 levels deep: 'a.kvl' is already being read (an "
                    "include cycle)\ninclude \"a.kvl\"\n        ^\n" +
                        cycleNotes(200, "b.kvl", "a.kvl"))}},
        {"polygon announcing 2000000000 vertices",
         {"-i", "scene.kvl"},
         {{"scene.kvl", kHead + kPolygon + "\n"}},
         {stopsAt(5, " Too few vertices in polygon structure",
                  diagnostic(5, static_cast<int>(kPolygon.size()),
                             "the polygon opened at 5:1 announces 2000000000 vertices and has 4", kPolygon))}},
        {"polygon announcing 2000000000 vertices, then the end of the file",
         {"-i", "scene.kvl"},
         {{"scene.kvl", kHead + "polygon { 2000000000"}},
         {stopsAt(5, " Unkown parameter in polygon structure",
                  diagnostic(5, 21, "end of file inside the polygon block opened at 5:1", "polygon { 2000000000"))}},
    });
}

// A word that a letter outside ASCII cuts short is shown whole, as it is written.
TEST_F(Hostile, WordsWithLettersOutsideAscii) {
    // The stdout report shows only 'sph', the part before the first byte outside ASCII. The
    // diagnostic quotes the whole word and suggests 'sphere'.
    const std::string top = "sph\xC3\xA8re { center <0 0 0> radius 1 }";
    // The word starts after the nine characters "sphere { ", hence column 10 in the diagnostic
    // below.
    const std::string entry = "sphere { centr\xC3\xA9 <0 0 0> radius 1 }";
    check({
        {"a block keyword", {"-i", "scene.kvl"}, {{"scene.kvl", kHead + top + "\n"}},
         {stopsWith("\n Scene parser returned error: 0 'sph'\n\n Parser Error - line: 5 -  Unkown term\n",
                    diagnostic(5, 1,
                               "unknown word 'sph\xC3\xA8re' at the top level: a word is written in ASCII letters, "
                               "digits and '_'; did you mean 'sphere'?",
                               top))}},
        {"an entry", {"-i", "scene.kvl"}, {{"scene.kvl", kHead + entry + "\n"}},
         {stopsAt(5, " Unkown parameter in sphere structure",
                  diagnostic(5, 10,
                             "unknown entry 'centr\xC3\xA9' in sphere block: a word is written in ASCII letters, "
                             "digits and '_'",
                             entry))}},
    });
}

// An integer beyond the range of an int is refused where it stands, never wrapped round.
TEST_F(Hostile, IntegersBeyondTheRangeOfAnInt) {
    // '@' marks where named() puts the number.
    const std::string what = "number '@' is out of range: an integer lies from -2147483648 to 2147483647";
    // Only the first '@' is replaced, and the template holds just one.
    const auto named = [&](const std::string& number) {
        std::string text = what;
        text.replace(text.find('@'), 1, number);
        return text;
    };
    // 4294967616 is 2^32 + 320, so a 32-bit wrap would give a plausible width of 320. The number
    // starts after "settings { display ", at column 20.
    const std::string display = "settings { display 4294967616 240 output_name \"out\" output_type \"ppm\" }";
    // 4294967300 is 2^32 + 4, which wrapped would be a valid count of 4. It starts at column 11.
    const std::string polygon =
        "polygon { 4294967300 vertex <0 0 0> vertex <1 0 0> vertex <1 1 0> vertex <0 1 0> }";
    // The number follows 75 characters of text, so the caret is at column 76.
    const std::string samples = "light { position <0 0 5> color 1 1 1 shadow_type \"smooth\" radius 1 samples -99999999999 }";
    check({
        {"picture width 2^32 + 320", {"-i", "scene.kvl"}, {{"scene.kvl", kHead + display + "\n"}},
         {stopsAt(5, " number out of range", diagnostic(5, 20, named("4294967616"), display))}},
        {"polygon of 2^32 + 4 vertices", {"-i", "scene.kvl"}, {{"scene.kvl", kHead + polygon + "\n"}},
         {stopsAt(5, " number out of range", diagnostic(5, 11, named("4294967300"), polygon))}},
        {"light samples below the least int", {"-i", "scene.kvl"}, {{"scene.kvl", kHead + samples + "\n"}},
         {stopsAt(5, " number out of range", diagnostic(5, 76, named("-99999999999"), samples))}},
    });
}

TEST_F(Hostile, NumbersOutOfRangeInEveryKindOfValue) {
    // Also used as a diagnostic message, and the loop below fills in its '@'.
    const std::string kOutOfRange = "number '@' is out of range";
    // '@' is replaced by the number; the line is the fifth of the scene. A parser error's
    // `err` holds what its diagnostic says, '@' standing for the number too; the caret is
    // under the first number.
    struct Site {
        // Label, joined with the value to name each generated row.
        const char* what;
        // The scene's fifth line, with '@' where each value goes.
        const char* line;
        // The outcomes for 1e999, -1e999 and nan respectively. A non-empty err here is only the
        // diagnostic's message.
        Outcome huge, negativeHuge, nan;
    };
    const Site sites[] = {
        {"picture size", "settings { display @ @ output_name \"out\" output_type \"ppm\" }",
         renders(1, 1),  // integers read the digits before the 'e'
         stopsWith("\n Invalid picture size -1 x -1\n"),
         stopsAt(5, " Integer value expected", "expected an integer, got '@'")},
        {"radius", "sphere { center <0 0 0> radius @ }", stopsAt(5, " number out of range", kOutOfRange),
         stopsAt(5, " number out of range", kOutOfRange),
         stopsAt(5, " Decimal value expected", "expected a decimal number, got '@'")},
        {"vector", "sphere { center <0 @ 0> radius 1 }", stopsAt(5, " number out of range", kOutOfRange),
         stopsAt(5, " number out of range", kOutOfRange),
         stopsAt(5, " y component expected", "expected the y component of the vector, got '@'")},
        {"colour", "surface { color 1 @ 1 }", stopsAt(5, " number out of range", kOutOfRange),
         stopsAt(5, " number out of range", kOutOfRange),
         stopsAt(5, " Green component expected", "expected the green component of the colour, got '@'")},
        {"declared colour", "declare \"c\" color 1 1 @", stopsAt(5, " number out of range", kOutOfRange),
         stopsAt(5, " number out of range", kOutOfRange),
         stopsAt(5, " Decimal value expected", "expected a decimal number, got '@'")},
        {"angle", "camera { position <0 -10 0> look_at <0 0 0> fov @ }",
         stopsAt(5, " number out of range", kOutOfRange), stopsAt(5, " number out of range", kOutOfRange),
         stopsAt(5, " Decimal value expected", "expected a decimal number, got '@'")},
        {"haze factor", "settings { output_name \"out\" output_type \"ppm\" haze_factor @ }",
         stopsAt(5, " number out of range", kOutOfRange), stopsAt(5, " number out of range", kOutOfRange),
         stopsAt(5, " Decimal value expected", "expected a decimal number, got '@'")},
        {"vertex count", "polygon { @ vertex <0 0 0> vertex <1 0 0> vertex <1 0 1> vertex <0 0 1> }",
         stopsAt(5, " valid number of vertices expected", "a polygon has 4 vertices or more, got '@'"),
         stopsAt(5, " valid number of vertices expected", "a polygon has 4 vertices or more, got '@'"),
         stopsAt(5, " Integer value expected", "expected an integer, got '@'")},
        {"sample count", "camera { position <0 -10 0> look_at <0 0 0> samples @ aperture 0.5 }", renders(),
         stopsAt(5, " camera samples must be greater than 0", "camera samples must be greater than 0"),
         stopsAt(5, " Integer value expected", "expected an integer, got '@'")},
    };
    // Each site yields three rows, one per value.
    std::vector<Row> rows;
    for (const Site& site : sites) {
        // Indexed together with values[], so index i picks both the outcome and the number it
        // expects.
        const Outcome* outcomes[] = {&site.huge, &site.negativeHuge, &site.nan};
        const char* values[] = {"1e999", "-1e999", "nan"};
        for (int i = 0; i < 3; ++i) {
            // Every '@' is replaced, and the picture-size line has two. The search restarts from
            // the front each time, which works because no value contains '@'.
            auto withValue = [&](std::string text) {
                for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@'))
                    text.replace(at, 1, values[i]);
                return text;
            };
            const std::string line = withValue(site.line);
            // A copy, so expanding err leaves the shared site table unchanged.
            Outcome outcome = *outcomes[i];
            // Outcomes with no stderr text, such as renders() or the invalid-size report, stay
            // empty. The column is the first '@' of the unexpanded line plus one. In "sphere {
            // center <0 0 0> radius @ }" the '@' is at index 31, giving column 32, where the
            // number starts.
            if (!outcome.err.empty())
                outcome.err = diagnostic(5, static_cast<int>(std::string(site.line).find('@')) + 1,
                                         withValue(outcome.err), line);
            // A sphere follows the tested line, so each scene still has an object when the fifth
            // line is a settings, camera or surface block.
            rows.push_back(Row{std::string(site.what) + " " + values[i], {"-i", "scene.kvl"},
                               {{"scene.kvl", kHead + line + "\n" + "sphere { center <0 0 0> radius 2 }\n"}},
                               {outcome}});
        }
    }
    check(rows);
}

TEST_F(Hostile, LongLines) {
    // One million 'a' characters, used as a word and as a string.
    const std::string million(1000000, 'a');
    // The 160 shown characters include what precedes the token. "sphere { radius " is 16
    // characters plus 144 digits, and "include \"" is 9 characters plus 151 letters. A long
    // comment or a long run of blanks must still render.
    check({
        // The diagnostic shows the first 160 characters of such a line.
        {"a word of a million letters", {"-i", "scene.kvl"}, {{"scene.kvl", kHead + million + "\n"}},
         {stopsAt(5, " token too long",
                  diagnostic(5, 1, "a word longer than 255 characters", std::string(160, 'a') + "..."))}},
        {"a number of a million digits", {"-i", "scene.kvl"},
         {{"scene.kvl", kHead + "sphere { radius " + std::string(1000000, '7') + " }\n"}},
         {stopsAt(5, " token too long",
                  diagnostic(5, 17, "a number longer than 255 characters",
                             "sphere { radius " + std::string(144, '7') + "..."))}},
        {"a string of a million letters", {"-i", "scene.kvl"},
         {{"scene.kvl", kHead + "include \"" + million + "\"\n"}},
         {stopsAt(5, " token too long",
                  diagnostic(5, 9, "a string longer than 255 characters",
                             "include \"" + std::string(151, 'a') + "..."))}},
        {"a comment of a million characters", {"-i", "scene.kvl"},
         {{"scene.kvl", "; " + std::string(1000000, '/') + "\n" + kScene}}, {renders()}},
        {"a million blanks on one line", {"-i", "scene.kvl"},
         {{"scene.kvl", kHead + std::string(1000000, ' ') + "sphere { center <0 0 0> radius 2 }\n"}},
         {renders()}},
    });
}

TEST_F(Hostile, TwoHundredThousandSpheres) {
    // All 200000 spheres share the centre and radius.
    std::string same = kHead;
    for (int i = 0; i < 200000; ++i) same += "sphere{center<0 0 0>radius 1}\n";
    // Centres 2^i, over the whole range of a double and across the three axes: the
    // hierarchy build splits such lists very unevenly.
    std::string spread = kHead;
    // Each formatted line fits: three %.17g numbers of at most 24 characters each, plus about 30
    // fixed characters.
    char text[128];
    for (int i = 0; i < 200000; ++i) {
        // The exponent cycles from -1022 to 1023 and then back. Each exponent serves three
        // consecutive spheres, one per axis. For example, i = 0, 1, 2 put 2^-1022 on x, y and z,
        // and i = 6138 starts the cycle again.
        const double v = std::ldexp(1.0, (i / 3) % 2046 - 1022);
        // Only one coordinate is non-zero, and the others print as 0.
        const int axis = i % 3;
        // %.17g writes enough digits for each value to read back as the same double.
        std::snprintf(text, sizeof text, "sphere{center<%.17g %.17g %.17g>radius 1e-300}\n", axis == 0 ? v : 0.0,
                      axis == 1 ? v : 0.0, axis == 2 ? v : 0.0);
        spread += text;
    }
    // Such a scene may either render or stop with the queue message and status 1. The empty outEnd
    // accepts any standard output.
    const std::vector<Outcome> rendersOrQueueFull = {renders(), Outcome{1, "", kQueueFull}};
    // The rows vary the queue size, the spread of centres and the thread count over the same kind
    // of scene.
    check({
        {"identical spheres", {"-i", "scene.kvl"}, {{"scene.kvl", same}}, rendersOrQueueFull},
        {"identical spheres, smallest queue", {"-i", "scene.kvl", "-pqs", "1"}, {{"scene.kvl", same}},
         rendersOrQueueFull},
        {"spheres at exponentially growing centres", {"-i", "scene.kvl"}, {{"scene.kvl", spread}},
         rendersOrQueueFull},
        {"identical spheres on eight threads", {"-i", "scene.kvl", "--threads", "8"}, {{"scene.kvl", same}},
         rendersOrQueueFull},
    });
}

TEST_F(Hostile, CommandLineValues) {
    // Every row uses the same valid 4 x 3 scene, and only the command line differs.
    const Files scene = {{"scene.kvl", kScene}};
    // The report expected for the TGA and BMP rows, while PPM and PNG expect noMemory.
    const std::string tooLarge = "\n Picture size 100000 x 100000 is too large for the output format\n";
    const std::string noMemory = "\n Not enough memory for a 100000 x 100000 picture\n";
    // A size given for one side keeps the scene's other side: "-w 0" reports 0 x 3, and "-h -7"
    // reports 4 x -7. A width past an int prints the usage text and names the value on stderr.
    // Extreme queue, distance and thread values must still render.
    check({
        {"100000 x 100000 TGA", {"-i", "scene.kvl", "-r", "100000", "100000", "-tga"}, scene, {stopsWith(tooLarge)}},
        {"100000 x 100000 BMP", {"-i", "scene.kvl", "-r", "100000", "100000", "-bmp"}, scene, {stopsWith(tooLarge)}},
        {"100000 x 100000 PPM", {"-i", "scene.kvl", "-r", "100000", "100000"}, scene, {stopsWith(noMemory)}},
        {"100000 x 100000 PNG", {"-i", "scene.kvl", "-r", "100000", "100000", "--png"}, scene,
         {stopsWith(noMemory)}},
        // 2^60 pixels of 16 bytes: a size in bytes that would wrap round to 0.
        {"2^30 x 2^30 EXR", {"-i", "scene.kvl", "-r", "1073741824", "1073741824", "--exr"}, scene,
         {stopsWith("\n Not enough memory for a 1073741824 x 1073741824 picture\n")}},
        {"2^30 x 2^30 16-bit PNG", {"-i", "scene.kvl", "-r", "1073741824", "1073741824", "--png16"}, scene,
         {stopsWith("\n Not enough memory for a 1073741824 x 1073741824 picture\n")}},
        {"width 0", {"-i", "scene.kvl", "-w", "0"}, scene, {stopsWith("\n Invalid picture size 0 x 3\n")}},
        {"negative height", {"-i", "scene.kvl", "-h", "-7"}, scene, {stopsWith("\n Invalid picture size 4 x -7\n")}},
        {"both negative", {"-i", "scene.kvl", "-r", "-2147483648", "-1"}, scene,
         {stopsWith("\n Invalid picture size -2147483648 x -1\n")}},
        {"width beyond an int", {"-i", "scene.kvl", "-w", "4294967295"}, scene,
         {stopsWith(korvel::usageText(),
                    "'-w' needs an integer from -2147483648 to 2147483647, got '4294967295'\n")}},
        {"output in a missing folder", {"-i", "scene.kvl", "-o", "nowhere/pic"}, scene,
         {stopsWith("\n Cannot create the output file nowhere/pic.ppm\n",
                    "nowhere/pic.ppm: error: cannot create the output file: No such file or directory\n")}},
        {"output below a regular file", {"-i", "scene.kvl", "-o", "scene.kvl/pic"}, scene,
         {stopsWith("\n Cannot create the output file scene.kvl/pic.ppm\n",
                    "scene.kvl/pic.ppm: error: cannot create the output file: Not a directory\n")}},
        {"largest queue", {"-i", "scene.kvl", "-pqs", "2147483647"}, scene, {renders()}},
        {"negative queue", {"-i", "scene.kvl", "-pqs", "-5"}, scene, {renders()}},
        {"most negative queue", {"-i", "scene.kvl", "-pqs", "-2147483648"}, scene, {renders()}},
        {"largest adaptive distance", {"-i", "scene.kvl", "-aaa", "2147483647", "-j"}, scene, {renders()}},
        {"negative adaptive distance", {"-i", "scene.kvl", "-aaa", "-5"}, scene, {renders()}},
        {"largest thread count", {"-i", "scene.kvl", "--threads", "2147483647"}, scene, {renders()}},
    });
}

TEST_F(Hostile, PictureThatCannotBeWrittenIsReported) {
    // out.ppm is a link to the device that is always full: creating it works, every
    // write fails.
    writeFile("scene.kvl", kScene);
    // Made in the fixture's sandbox before the run, so korvel finds the link already where its
    // picture goes.
    std::filesystem::create_symlink("/dev/full", sandbox.path("out.ppm"));
    // Uses the fixture's sandbox and the default time limit.
    const RunResult r = run({"-i", "scene.kvl"});
    EXPECT_FALSE(r.signaled) << r;
    // A failed write is a refusal with status 255, not a crash or a success.
    EXPECT_EQ(r.status, 255) << r;
    const std::string report = "\n Cannot write the output file out.ppm\n";
    // The output must be at least as long as the report before substr() takes its tail, or
    // substr() would throw.
    ASSERT_GE(r.out.size(), report.size()) << r;
    EXPECT_EQ(r.out.substr(r.out.size() - report.size()), report) << r;
}

TEST_F(Hostile, OutputInAReadOnlyFolder) {
    // The test cannot refuse a write when permission checks are bypassed.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    writeFile("scene.kvl", kScene);
    std::filesystem::create_directory(sandbox.path("locked"));
    // Read and execute only: the folder can be listed and entered, but no file can be created in
    // it.
    std::filesystem::permissions(sandbox.path("locked"), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_exec);
    const RunResult r = run({"-i", "scene.kvl", "-o", "locked/pic"});
    // Restored right after the run, before the ASSERT below that can leave the test, so the folder
    // is writable again whatever follows.
    std::filesystem::permissions(sandbox.path("locked"), std::filesystem::perms::owner_all);
    EXPECT_FALSE(r.signaled) << r;
    EXPECT_EQ(r.status, 255) << r;
    // The report names the file with the ".ppm" extension added to the -o name.
    const std::string report = "\n Cannot create the output file locked/pic.ppm\n";
    ASSERT_GE(r.out.size(), report.size()) << r;
    EXPECT_EQ(r.out.substr(r.out.size() - report.size()), report) << r;
}

} // namespace
