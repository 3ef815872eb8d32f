// Nothing lost, nothing unbounded: a hostile model file stops its run within the limits of
// time and memory with a message that names the file and the limit; a model that is no
// regular file is refused at once; every signal that ends a run by default leaves the earlier
// picture and no temporary file; a picture whose folder takes no temporary file is written in
// place; every failure to create or write the picture says the system's reason. Each run is
// measured (clock time, peak memory of korvel and the processes it waited for) and no process
// it started may outlive it.
#include <dirent.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "e2e/harness.h"

using namespace korvel::e2e;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const std::string kShowcase = std::string(KORVEL_SOURCE_DIR) + "/examples/showcase.kvl";

// What a run printed, how it ended, and what it took.
struct Measured {
    RunResult run;
    double seconds = 0;     /**< on the clock, start to reaped */
    long long peakKiB = 0;  /**< the largest resident size of korvel or of a process it waited for */
};

struct Launch {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env; /**< set for the run */
    bool asNobody = false;                                /**< run as user and group 65534 */
    // Called while the run goes on (after each piece of output and every 20 ms).
    std::function<void(pid_t, const RunResult&)> meanwhile = {};
};

// Runs korvel in BOX as LAUNCH says, every signal at its default action and no core dumps,
// killing it after LIMIT.
Measured launch(const Sandbox& box, const Launch& how, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const KorvelExec exec(how.args, how.env);
    const std::string workDir = box.dir().string();

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (how.asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0) _exit(126);
        if (chdir(workDir.c_str()) != 0) _exit(126);
        execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    Measured m;
    RunResult& result = m.run;
    const auto deadline = start + limit;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int openPipes = 2;
    while (openPipes > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        const int ready = poll(fds, 2, 20);
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; ready > 0 && i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --openPipes;
            }
        }
        if (how.meanwhile) how.meanwhile(pid, result);
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);

    int wstatus = 0;
    rusage usage{};
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKiB = usage.ru_maxrss;
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signaled = true;
        result.status = 128 + WTERMSIG(wstatus);
    }
    return m;
}

// The processes whose command line holds the reading entry and TEXT.
std::vector<pid_t> readingProcesses(const std::string& text) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::ifstream in("/proc/" + std::string(entry->d_name) + "/cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.find("--mesh-reading-process") != std::string::npos && line.find(text) != std::string::npos)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

// True once no reading process with TEXT on its command line is left (a killed one may take
// a moment to go); false after two seconds.
bool noReadingProcessLeft(const std::string& text) {
    for (int waited = 0; waited < 200; ++waited) {
        if (readingProcesses(text).empty()) return true;
        usleep(10000);
    }
    return false;
}

// Whether every folder above PATH lets others through and PATH lets them read.
bool othersCanRead(const fs::path& path) {
    if ((fs::status(path).permissions() & fs::perms::others_read) == fs::perms::none) return false;
    for (fs::path up = path.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path())
        if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none) return false;
    return true;
}

// Every name in FOLDER, hidden ones included, sorted.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

template <class T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A binary GLB of 22 bytes whose JSON chunk announces two gigabytes.
std::string hugeChunkGlb() {
    std::string glb = "glTF";
    put<std::uint32_t>(glb, 2);
    put<std::uint32_t>(glb, 22);
    put<std::uint32_t>(glb, 0x7ffffff0);
    glb += "JSON{}";
    return glb;
}

// A glTF file whose one buffer is the file BUFFER (made a FIFO by the test).
std::string gltfWithBuffer(const std::string& buffer) {
    return "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":12,\"uri\":\"" + buffer +
           "\"}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":12}],\"accessors\":[{\"bufferView\":0,"
           "\"componentType\":5126,\"count\":1,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[0,0,0]}],"
           "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],\"nodes\":[{\"mesh\":0}],"
           "\"scenes\":[{\"nodes\":[0]}],\"scene\":0}";
}

// A binary PLY of one triangle whose face list is counted by a float holding COUNT.
std::string plyWithFloatCount(float count) {
    std::string ply = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                      "property float z\nelement face 1\nproperty list float int vertex_indices\nend_header\n";
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) put(ply, v);
    put(ply, count);
    for (std::int32_t i : {0, 1, 2}) put(ply, i);
    return ply;
}

// Four blocks on four lines and a mesh block on the fifth; the picture is out.ppm.
std::string sceneWithModel(const std::string& model) {
    return "camera { position <0 -10 0> look_at <0 0 0> }\n"
           "settings { display 4 3 output_name \"out\" output_type \"ppm\" }\n"
           "surface { color 1 1 1 diffuse 0.8 ambient 0.2 }\n"
           "light { position <-10 -10 10> color 1 1 1 }\n"
           "mesh { file \"" + model + "\" }\n";
}

const std::string kEarlier = "P6\n1 1\n255\nabc";

struct ModelFault {
    const char* what;
    std::string model;                    /**< its name in the sandbox */
    std::function<void(const Sandbox&)> make;
    std::vector<std::pair<std::string, std::string>> env;
    std::string message;                  /**< after "mesh file 'PATH' " */
    bool limitMessage = false;            /**< a memory-limit message (see below) */
    double atLeastSeconds = 0;
    double atMostSeconds = 20;
};

// Every row: status 255, the report on the mesh block's line naming the file and why, the
// earlier picture as it was, no temporary file, no reading process left, and the time and
// memory the run took within bounds. Under the address sanitizer the reading process cannot
// have an address-space limit and the parent's watch over its resident memory stops it
// instead; what the library says first may then differ, so the rows that hit the memory limit
// are held to their bounds and to "cannot be read" there.
TEST(Robust, HostileModelsStopWithinTheirLimits) {
    const std::vector<std::pair<std::string, std::string>> tight = {{"KORVEL_MODEL_MEMORY", "256M"},
                                                                     {"KORVEL_MODEL_SECONDS", "3"}};
    const std::string memoryLimit =
        "cannot be read: the Open Asset Import Library needed more than its 256 MiB of memory "
        "(KORVEL_MODEL_MEMORY sets the limit)";
    const auto file = [](const std::string& name, const std::string& content) {
        return [=](const Sandbox& box) { box.writeFile(name, content); };
    };
    const ModelFault faults[] = {
        {"OFF of 19 bytes announcing a billion vertices", "many.off", file("many.off", "OFF\n1000000000 1 0\n"),
         tight, memoryLimit, true},
        {"OFF announcing a hundred million faces", "faces.off",
         file("faces.off", "OFF\n3 100000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"), tight, memoryLimit, true},
        {"GLB of 22 bytes whose chunk announces 2 GiB, refused before the library takes the memory", "huge.glb",
         file("huge.glb", hugeChunkGlb()), {},
         "cannot be read: its first GLB chunk announces 2147483632 bytes, and only 2 follow"},
        {"glTF whose buffer is a FIFO: the library waits for ever, using no processor time", "wait.gltf",
         [](const Sandbox& box) {
             box.writeFile("wait.gltf", gltfWithBuffer("wait.bin"));
             ASSERT_EQ(mkfifo(box.path("wait.bin").c_str(), 0600), 0);
         },
         tight,
         "cannot be read: the Open Asset Import Library was stopped after 3 seconds of elapsed time "
         "(KORVEL_MODEL_SECONDS sets the limit)",
         false, 2.9, 20},
        {"binary PLY header without end_header", "open.ply",
         file("open.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"), {},
         "cannot be read: its PLY header has no end_header line"},
        {"ASCII PLY header without end_header", "open.ply",
         file("open.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"), {},
         "cannot be read: its PLY header has no end_header line"},
        {"PLY face list counted by the float 3.5", "half.ply", file("half.ply", plyWithFloatCount(3.5f)), {},
         "cannot be read: a list has a length that is not a whole number (3.5)"},
        {"PLY face list counted by the float -3", "minus.ply", file("minus.ply", plyWithFloatCount(-3.0f)), {},
         "cannot be read: a list has a negative length"},
        {"a FIFO as the model", "pipe.obj",
         [](const Sandbox& box) { ASSERT_EQ(mkfifo(box.path("pipe.obj").c_str(), 0600), 0); }, {},
         "cannot be opened: it is a FIFO (named pipe), not a regular file"},
        {"a device as the model", "zero.obj",
         [](const Sandbox& box) { fs::create_symlink("/dev/zero", box.path("zero.obj")); }, {},
         "cannot be opened: it is a device, not a regular file"},
        {"a folder as the model", "models.obj",
         [](const Sandbox& box) { fs::create_directory(box.path("models.obj")); }, {},
         "cannot be opened: it is a folder"},
        {"a memory limit that is no size", "cube.obj", file("cube.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
         {{"KORVEL_MODEL_MEMORY", "lots"}},
         "cannot be read: KORVEL_MODEL_MEMORY is 'lots', not a size such as 512M or 8G"},
        {"a time limit that is no number", "cube.obj", file("cube.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
         {{"KORVEL_MODEL_SECONDS", "0"}},
         "cannot be read: KORVEL_MODEL_SECONDS is '0', not a whole number of seconds"},
    };
    for (const ModelFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        Sandbox box;
        fault.make(box);
        box.writeFile("scene.kvl", sceneWithModel(fault.model));
        box.writeFile("out.ppm", kEarlier);
        const std::vector<std::string> before = listing(box.dir());
        const std::string model = box.path(fault.model).string();
        const Measured m = launch(box, {{"-i", box.path("scene.kvl").string()}, fault.env});
        const RunResult& r = m.run;
        ASSERT_FALSE(r.timedOut) << r;
        EXPECT_FALSE(r.signaled) << r;
        EXPECT_EQ(r.status, 255) << r;
        const std::string lead = " Parser Error - line: 5 -  mesh file '" + model + "' ";
        const std::size_t at = r.out.find(lead);
        ASSERT_NE(at, std::string::npos) << r;
        const std::string said = r.out.substr(at + lead.size(), r.out.find('\n', at) - at - lead.size());
        if (fault.limitMessage && kSanitized)
            EXPECT_EQ(said.rfind("cannot be read: ", 0), 0u) << r;
        else
            EXPECT_EQ(said, fault.message) << r;
        EXPECT_NE(r.err.find(":5:8: error: mesh file '" + model + "' " + said + "\n"), std::string::npos) << r;
        EXPECT_EQ(box.readText("out.ppm"), kEarlier);
        EXPECT_EQ(listing(box.dir()), before);
        EXPECT_TRUE(noReadingProcessLeft(box.dir().string()));
        EXPECT_GE(m.seconds, fault.atLeastSeconds);
        EXPECT_LE(m.seconds, fault.atMostSeconds);
        // 256 MiB for the reading process, korvel's own few megabytes, and under the sanitizer
        // the overshoot of a watch that looks every 50 ms plus the sanitizer's own memory.
        EXPECT_LE(m.peakKiB, (kSanitized ? 640 : 300) * 1024) << "peak resident memory of the run";
        std::cout << "[ measured ] " << fault.what << ": " << m.seconds << " s, " << m.peakKiB / 1024 << " MiB\n";
    }
}

// The same run killed from outside while the library waits: the reading process goes with it.
TEST(Robust, SignalWhileAModelIsReadLeavesNoReadingProcess) {
    Sandbox box;
    box.writeFile("wait.gltf", gltfWithBuffer("wait.bin"));
    ASSERT_EQ(mkfifo(box.path("wait.bin").c_str(), 0600), 0);
    box.writeFile("scene.kvl", sceneWithModel("wait.gltf"));
    box.writeFile("out.ppm", kEarlier);
    bool sent = false;
    const Measured m = launch(box, {{"-i", box.path("scene.kvl").string()},
                                    {{"KORVEL_MODEL_SECONDS", "unlimited"}},
                                    false,
                                    [&](pid_t pid, const RunResult&) {
                                        if (!sent && !readingProcesses(box.dir().string()).empty()) {
                                            kill(pid, SIGTERM);
                                            sent = true;
                                        }
                                    }},
                              std::chrono::seconds(60));
    const RunResult& r = m.run;
    ASSERT_TRUE(sent) << r;
    ASSERT_FALSE(r.timedOut) << r;
    EXPECT_EQ(r.status, 128 + SIGTERM) << r;
    EXPECT_EQ(r.err, "\n Render cancelled by SIGTERM; no picture was written\n");
    EXPECT_EQ(box.readText("out.ppm"), kEarlier);
    // The signal watcher kills the reading process before it ends korvel.
    EXPECT_TRUE(noReadingProcessLeft(box.dir().string()));
}

// Every signal that ends a process by default and may come from outside, sent while the
// picture is traced: the earlier picture stays, the temporary file goes, one line says so,
// and the run ends by that signal.
TEST(Robust, EverySignalThatEndsARunKeepsTheEarlierPicture) {
    struct Named {
        int number;
        std::string name;
    };
    const Named signals[] = {{SIGQUIT, "SIGQUIT"},     {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
                             {SIGALRM, "SIGALRM"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
                             {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},       {SIGXCPU, "SIGXCPU"},
                             {SIGSTKFLT, "SIGSTKFLT"}, {SIGRTMIN, "SIGRTMIN"},   {SIGRTMIN + 5, "SIGRTMIN+5"},
                             {SIGRTMAX, "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)}};
    for (const Named& s : signals) {
        SCOPED_TRACE(s.name);
        Sandbox box;
        const RunResult first = box.run({"-i", kShowcase, "-r", "32", "24", "-o", "pic"});
        ASSERT_EQ(first.status, 0) << first;
        const Bytes earlier = box.readBytes("pic.bmp");
        bool sent = false;
        bool temporarySeen = false;
        const Measured m = launch(box, {{"-i", kShowcase, "-r", "40000", "5", "-o", "pic"},
                                        {},
                                        false,
                                        [&](pid_t pid, const RunResult& sofar) {
                                            if (sent || sofar.out.find("\xB1\xB1\xB1") == std::string::npos) return;
                                            temporarySeen = listing(box.dir()).size() == 2;
                                            kill(pid, s.number);
                                            sent = true;
                                        }});
        const RunResult& r = m.run;
        ASSERT_TRUE(sent) << r;
        EXPECT_TRUE(temporarySeen) << "the picture was being written under another name";
        EXPECT_TRUE(r.signaled) << r;
        EXPECT_EQ(r.status, 128 + s.number) << r;
        EXPECT_EQ(r.err, "\n Render cancelled by " + s.name + "; the earlier pic.bmp is kept\n");
        EXPECT_EQ(box.readBytes("pic.bmp"), earlier);
        EXPECT_EQ(listing(box.dir()), std::vector<std::string>{"pic.bmp"});
    }
}

// A picture whose folder the user may not add a name to, over an earlier picture the user may
// write: written in place, said on standard error, the whole new picture under the name.
TEST(Robust, PictureInAFolderThatTakesNoTemporaryFileIsWrittenInPlace) {
    Sandbox box;
    fs::create_directory(box.path("locked"));
    box.writeFile("locked/pic.bmp", "an earlier picture");
    const bool root = geteuid() == 0;
    if (root) {
        // The run is made as nobody: the folder stays root's, the picture becomes nobody's.
        if (chown(box.path("locked/pic.bmp").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give the file away";
        fs::permissions(box.dir(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        for (const fs::path& needed : {fs::path(KORVEL_BIN), fs::path(kShowcase), box.path("locked")})
            if (!othersCanRead(needed)) GTEST_SKIP() << "nobody cannot reach " << needed;
    } else {
        fs::permissions(box.path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    }
    // Ten rows of 400 pixels: bigger than the earlier file, so it grows and is then cut to size.
    const Measured m = launch(box, {{"-i", kShowcase, "-r", "400", "10", "-o", "locked/pic"}, {}, root});
    fs::permissions(box.path("locked"), fs::perms::owner_all);
    const RunResult& r = m.run;
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.err, "locked/pic.bmp: warning: its folder takes no temporary file (Permission denied): the picture "
                     "is written over the earlier one in place, not atomically\n");
    const Picture picture = box.readPicture("locked/pic.bmp");
    EXPECT_EQ(picture.width, 400);
    EXPECT_EQ(picture.height, 10);
    EXPECT_EQ(listing(box.path("locked")), std::vector<std::string>{"pic.bmp"});

    // The same picture made with a temporary file, for comparison: the bytes agree.
    const RunResult again = box.run({"-i", kShowcase, "-r", "400", "10", "-o", "free"});
    ASSERT_EQ(again.status, 0) << again;
    EXPECT_EQ(box.readBytes("locked/pic.bmp"), box.readBytes("free.bmp"));
}

// Each way a picture cannot be created or written: the console text as before, the system's
// reason on standard error, status 255, the earlier picture (if any) intact and no temporary
// file left.
TEST(Robust, OutputFailuresSayTheSystemsReason) {
    struct Fault {
        const char* what;
        std::function<void(const Sandbox&)> make;
        std::string output; // -o
        std::string report; // the end of standard output
        std::string err;
    };
    const Fault faults[] = {
        {"missing folder", [](const Sandbox&) {}, "nowhere/pic", "\n Cannot create the output file nowhere/pic.bmp\n",
         "nowhere/pic.bmp: error: cannot create the output file: No such file or directory\n"},
        {"a folder under the name", [](const Sandbox& box) { fs::create_directory(box.path("taken.bmp")); }, "taken",
         "\n Cannot create the output file taken.bmp\n",
         "taken.bmp: error: cannot create the output file: Is a directory\n"},
        {"a loop of links",
         [](const Sandbox& box) {
             fs::create_symlink("b.bmp", box.path("a.bmp"));
             fs::create_symlink("a.bmp", box.path("b.bmp"));
         },
         "a", "\n Cannot create the output file a.bmp\n",
         "a.bmp: error: cannot create the output file: Too many levels of symbolic links\n"},
        {"no space left", [](const Sandbox& box) { fs::create_symlink("/dev/full", box.path("full.bmp")); }, "full",
         "\n Cannot write the output file full.bmp\n",
         "full.bmp: error: cannot write the output file: No space left on device\n"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        Sandbox box;
        fault.make(box);
        box.writeFile("earlier.txt", "kept");
        const std::vector<std::string> before = listing(box.dir());
        const Measured m = launch(box, {{"-i", kShowcase, "-r", "32", "24", "-o", fault.output}, {}});
        const RunResult& r = m.run;
        EXPECT_EQ(r.status, 255) << r;
        ASSERT_GE(r.out.size(), fault.report.size()) << r;
        EXPECT_EQ(r.out.substr(r.out.size() - fault.report.size()), fault.report) << r;
        EXPECT_EQ(r.err, fault.err) << r;
        EXPECT_EQ(listing(box.dir()), before);
    }
}

} // namespace
