// korvel-mpi under mpirun, on one host over shared memory: the picture and the console of
// korvel whatever the number of processes and threads, scene faults reported once, and a
// process killed half-way leaving the earlier picture as it was.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>

#include "e2e/float_pictures.h"
#include "e2e/harness.h"
#include "e2e/scenes.h"

// Without an MPI library korvel-mpi is not built, and every test here is skipped.
#ifndef KORVEL_MPI_BIN
#define KORVEL_MPI_BIN ""
#define KORVEL_MPIRUN ""
#endif

using namespace korvel::e2e;

namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct Cluster : KorvelRun {
    void SetUp() override {
        if (std::string(KORVEL_MPI_BIN).empty())
            GTEST_SKIP() << "korvel-mpi is not built (no MPI library found, or KORVEL_MPI is OFF)";
        ASSERT_FALSE(std::string(KORVEL_MPIRUN).empty()) << "korvel-mpi is built but no mpirun was found";
    }

    static void SetUpTestSuite() {
        // The tests may run as root, which mpirun refuses without both of these.
        setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
        setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
#ifdef __SANITIZE_ADDRESS__
        // Open MPI leaves what it allocated for itself (much of it in components it has
        // unloaded by then, which no suppression can name): sanitized runs of korvel-mpi are
        // checked for memory errors and undefined behaviour, not for leaks.
        const char* options = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":detect_leaks=0").c_str(), 1);
#endif
    }

    // mpirun with `processes` processes of korvel-mpi (or of `program`), more than there are
    // cores allowed, talking over shared memory.
    static std::vector<std::string> mpirun(int processes, const std::vector<std::string>& args,
                                           const std::vector<std::string>& program = {KORVEL_MPI_BIN}) {
        std::vector<std::string> words = {KORVEL_MPIRUN, "--oversubscribe", "--bind-to", "none", "--mca", "btl",
                                          "self,vader", "-np", std::to_string(processes)};
        words.insert(words.end(), program.begin(), program.end());
        words.insert(words.end(), args.begin(), args.end());
        return words;
    }

    // korvel (without `processes`) or korvel-mpi on scene.kvl; the picture's bytes, and the
    // console without the time in `console`.
    Bytes render(const std::vector<std::string>& args, int processes = 0, std::string* console = nullptr) {
        std::vector<std::string> all = {"-i", "scene.kvl"};
        all.insert(all.end(), args.begin(), args.end());
        std::filesystem::remove(sandbox.path("out.ppm"));
        const RunResult r = processes ? sandbox.runCommand(mpirun(processes, all)) : run(all);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.err, "");
        if (console) *console = withoutTime(r.out);
        return readBytes("out.ppm");
    }
};

TEST_F(Cluster, EveryNumberOfProcessesGivesKorvelsPicture) {
    const struct {
        const char* antialiasing;
        bool drawing;
        std::vector<std::string> extra;
    } cases[] = {
        {"none", false, {}},
        {"quick", false, {}},
        {"adaptive", false, {}},
        {"none", true, {"-j"}},
        {"quick", true, {}},
        {"adaptive", true, {"-j"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.antialiasing << (c.drawing ? ", drawing" : ""));
        writeFile("scene.kvl", mixedScene(43, 31, c.antialiasing, c.drawing));
        std::vector<std::string> two = c.extra;
        two.insert(two.end(), {"--threads", "2"});
        std::string expectedConsole;
        const Bytes expected = render(two, 0, &expectedConsole);
        ASSERT_FALSE(expected.empty());
        if (!c.drawing) {
            std::vector<std::string> one = c.extra;
            one.insert(one.end(), {"--threads", "1"});
            EXPECT_EQ(render(one), expected) << "without draws, one thread gives the same picture";
        }
        for (int processes : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << processes << " processes");
            std::string console;
            EXPECT_EQ(render(c.extra, processes, &console), expected);
            EXPECT_EQ(console, expectedConsole) << "the console of korvel, from process 0 alone";
        }
        // Threads inside the processes too.
        EXPECT_EQ(render(two, 2), expected) << "2 processes of 2 threads";
    }
}

TEST_F(Cluster, ARegionIsKorvelsRegion) {
    writeFile("scene.kvl", mixedScene(43, 31, "adaptive", true));
    const std::vector<std::string> region = {"--region", "7", "3", "30", "29"};
    std::string expectedConsole, console;
    const Bytes expected = render(region, 0, &expectedConsole);
    EXPECT_EQ(render(region, 3, &console), expected);
    EXPECT_EQ(console, expectedConsole);
}

// --stats gathers the counts of every process: the block korvel prints, its times apart.
TEST_F(Cluster, StatisticsAreKorvelsCounts) {
    writeFile("scene.kvl", mixedScene(41, 27, "quick", false));
    std::string expectedConsole, console;
    const Bytes expected = render({"--stats", "--threads", "2"}, 0, &expectedConsole);
    EXPECT_EQ(render({"--stats"}, 3, &console), expected);
    // From the heading to the wall time, which is where the times start.
    const auto counts = [](const std::string& text) {
        const std::size_t from = text.find("\n Render statistics\n");
        const std::size_t to = text.find("   Wall time");
        return from == std::string::npos || to == std::string::npos ? std::string() : text.substr(from, to - from);
    };
    ASSERT_NE(counts(expectedConsole), "") << expectedConsole;
    EXPECT_NE(counts(expectedConsole).find("in all"), std::string::npos);
    EXPECT_EQ(counts(console), counts(expectedConsole));
}

// The float pictures gather their values as the bytes are gathered: --exr and --png16 of
// every number of processes are korvel's on two threads, a region too.
TEST_F(Cluster, FloatPicturesAreKorvelsValues) {
    for (const char* antialiasing : {"quick", "adaptive"}) {
        SCOPED_TRACE(antialiasing);
        writeFile("scene.kvl", mixedScene(43, 31, antialiasing, true));
        for (const std::vector<std::string>& area : {std::vector<std::string>{}, {"--region", "7", "3", "30", "29"}}) {
            SCOPED_TRACE(area.empty() ? "whole picture" : "region");
            std::vector<std::string> exr = {"-i", "scene.kvl", "--exr"}, png16 = {"-i", "scene.kvl", "--png16"};
            exr.insert(exr.end(), area.begin(), area.end());
            png16.insert(png16.end(), area.begin(), area.end());
            auto withThreads = [](std::vector<std::string> args) {
                args.insert(args.end(), {"--threads", "2"});
                return args;
            };
            ASSERT_EQ(run(withThreads(exr)).status, 0);
            const ExrPicture expected = readExr(sandbox.path("out.exr").string());
            ASSERT_TRUE(expected.ok);
            ASSERT_EQ(run(withThreads(png16)).status, 0);
            const Bytes expectedPng = readBytes("out.png");
            for (int processes : {2, 3}) {
                SCOPED_TRACE(testing::Message() << processes << " processes");
                const RunResult r = sandbox.runCommand(mpirun(processes, exr));
                ASSERT_EQ(r.status, 0) << r;
                const ExrPicture p = readExr(sandbox.path("out.exr").string());
                ASSERT_TRUE(p.ok);
                ASSERT_EQ(p.width, expected.width);
                EXPECT_EQ(std::memcmp(p.rgbz.data(), expected.rgbz.data(), p.rgbz.size() * sizeof(float)), 0);
                ASSERT_EQ(sandbox.runCommand(mpirun(processes, png16)).status, 0);
                EXPECT_EQ(readBytes("out.png"), expectedPng);
            }
        }
    }
}

// --fast-search on every process: korvel's default picture and console.
TEST_F(Cluster, FastSearchGivesKorvelsPicture) {
    // The second hierarchy for this small scene too (it is otherwise left to the walk).
    setenv("KORVEL_FAST_SEARCH_FEWEST", "0", 1);
    for (bool drawing : {false, true}) {
        SCOPED_TRACE(drawing ? "drawing" : "no draws");
        writeFile("scene.kvl", mixedScene(43, 31, "adaptive", drawing));
        std::string expectedConsole, console;
        const Bytes expected = render({"--threads", "2"}, 0, &expectedConsole);
        ASSERT_FALSE(expected.empty());
        for (int processes : {1, 3}) {
            EXPECT_EQ(render({"--fast-search"}, processes, &console), expected) << processes << " processes";
            EXPECT_EQ(console, expectedConsole);
        }
        EXPECT_EQ(render({"--fast-search", "--threads", "2"}, 2), expected) << "2 processes of 2 threads";
    }
    unsetenv("KORVEL_FAST_SEARCH_FEWEST");
}

TEST_F(Cluster, AMeshSceneIsKorvelsPicture) {
    // A model file the Open Asset Import Library reads, in a process of its own started
    // from korvel-mpi on every process of the job.
    writeFile("pyramid.obj", "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nv 0 1.5 0\n"
                             "f 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\nf 1 3 2\nf 1 4 3\n");
    writeFile("scene.kvl", mixedScene(37, 29, "quick", false) +
                               "surface {\n  color 0.3 0.8 0.4\n  diffuse 0.8\n}\n"
                               "mesh { file \"pyramid.obj\" translate <0.5 0 -2> }\n");
    std::string expectedConsole, console;
    const Bytes expected = render({"--threads", "2"}, 0, &expectedConsole);
    ASSERT_NE(expectedConsole.find(" Number of triangle(s):\t\t6\n"), std::string::npos) << expectedConsole;
    EXPECT_EQ(render({}, 3, &console), expected);
    EXPECT_EQ(console, expectedConsole);
}

TEST_F(Cluster, AFaultIsReportedOnce) {
    // The scene cannot be read on any process; then only process 2 cannot find it; then
    // process 0 cannot create the picture once every process is ready.
    const std::string broken = "camera { position <0 0 -5> look_at <0 0 0> up <0 1 0> }\n"
                               "settings { display 10 10 output_name \"out\" output_type \"ppm\" }\n"
                               "surface { color 1 1 1 }\nsphere { center <0 0 0> radius oops }\n";
    writeFile("broken.kvl", broken);
    writeFile("elsewhere/placeholder", "");
    writeFile("scene.kvl", mixedScene(10, 10, "none", false));
    const std::string onlyTwoMoves =
        std::string("if [ \"$OMPI_COMM_WORLD_RANK\" = 2 ]; then cd elsewhere; fi; exec ") + KORVEL_MPI_BIN + " \"$@\"";
    const struct {
        const char* what;
        std::vector<std::string> command;
        const char* report;     // once on the console
        const char* stderrText; // once on standard error; null: the report is not there
        bool opened;            // the console names the picture
    } cases[] = {
        {"a syntax error", mpirun(3, {"broken.kvl"}), " Parser Error - line: 4", "broken.kvl:4:", false},
        {"the scene missing on process 2", mpirun(3, {"scene.kvl"}, {"/bin/sh", "-c", onlyTwoMoves, "sh"}),
         " Number of primitives:",
         " Process 2 of 3 stopped before the render with status 255; it reported:\n"
         "\n Scene file: scene.kvl could no be opened\n",
         false},
        {"a picture that cannot be created", mpirun(3, {"scene.kvl", "-o", "nowhere/out"}),
         "\n Cannot create the output file nowhere/out.ppm\n", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = sandbox.runCommand(c.command);
        EXPECT_EQ(r.status, 255) << r;
        EXPECT_EQ(occurrences(r.out, kBannerStart.data()), 1u) << r;
        EXPECT_EQ(occurrences(r.out, c.report), 1u) << r;
        if (c.stderrText)
            EXPECT_EQ(occurrences(r.err, c.stderrText), 1u) << r;
        else
            EXPECT_EQ(occurrences(r.err, c.report), 0u) << r;
        EXPECT_EQ(r.out.find("Rendering to") != std::string::npos, c.opened) << r;
        EXPECT_EQ(r.out.find("Rendering time"), std::string::npos) << r;
        EXPECT_FALSE(sandbox.exists("out.ppm"));
    }
}

// The process ids of korvel-mpi whose rank is `rank`, among the children of `parent`.
std::set<pid_t> processesOfRank(pid_t parent, int rank) {
    std::set<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == wanted) found.insert(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

TEST_F(Cluster, AProcessKilledHalfWayLeavesTheEarlierPicture) {
    // Long enough that the run is still tracing when the first mark has come.
    writeFile("scene.kvl", mixedScene(1200, 900, "adaptive", true));
    writeFile("out.ppm", "the earlier picture");
    bool killed = false;
    const RunResult r = sandbox.runCommand(
        mpirun(3, {"-i", "scene.kvl", "-aaa", "1"}), std::chrono::seconds(300), [&](pid_t pid, const RunResult& sofar) {
            if (killed || sofar.out.find("\xB1") == std::string::npos) return;
            for (pid_t victim : processesOfRank(pid, 1)) kill(victim, SIGKILL);
            killed = true;
        });
    ASSERT_TRUE(killed) << r;
    EXPECT_NE(r.status, 0) << r;
    EXPECT_EQ(r.out.find("Rendering time"), std::string::npos) << r;
    EXPECT_EQ(sandbox.readText("out.ppm"), "the earlier picture");
    // Process 0 finds the dead process when mpirun wakes it (SIGCONT) a second before it sends
    // SIGTERM, and removes its temporary picture itself. Only a process 0 kept off the processor
    // for that second is ended by the signals instead, and SIGKILL may then come before the
    // temporary file is gone.
    const std::string found = "\n Render stopped: process 1 of 3 stopped answering; the earlier out.ppm is kept\n";
    const std::string signalled = "\n Render cancelled by SIGTERM; the earlier out.ppm is kept\n";
    const bool pinged = r.err.find(found) != std::string::npos;
    EXPECT_TRUE(pinged || r.err.find(signalled) != std::string::npos) << r;
    if (pinged) {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(sandbox.dir()))
            files.insert(entry.path().filename().string());
        EXPECT_EQ(files, (std::set<std::string>{"out.ppm", "scene.kvl"})) << "no temporary picture is left";
    }
}

} // namespace
