// A run never loses or corrupts a picture: whatever ends it — a signal while tracing or
// while writing, a closed pipe, a file-size limit, a full disk, a full search queue, a
// rival run — the file under the final name is the earlier whole picture or the new
// whole picture, and no temporary file is left behind.
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <thread>

#include "e2e/background.h"
#include "e2e/harness.h"

using namespace korvel::e2e;
namespace fs = std::filesystem;

namespace {

const std::string kShowcase = std::string(KORVEL_SOURCE_DIR) + "/examples/showcase.kvl";

// Five lines: the progress bar gets a mark after every line, so the first mark shows that
// tracing is under way with four long lines still to go.
const std::vector<std::string> kLongTrace = {"-i", kShowcase, "-r", "40000", "5", "-o", "pic"};
// A picture whose body takes 150 rows: the writing pause comes after 75 of them.
const std::vector<std::string> kShortTrace = {"-i", kShowcase, "-r", "200", "150", "-o", "pic"};
constexpr std::size_t kShortTraceBytes = 54 + 600 * 150;

const std::string kMark = "\xB1\xB1\xB1\xB1\xB1\xB1";

// How many progress marks the run printed (each is flushed as it is drawn).
long marks(const std::string& out) { return std::count(out.begin(), out.end(), '\xB1') / 6; }

struct NamedSignal {
    int number;
    const char* name;
};
const NamedSignal kSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, "SIGPIPE"},
                                {SIGXFSZ, "SIGXFSZ"}};

std::string keptLine(const std::string& signal, const std::string& picture) {
    return "\n Render cancelled by " + signal + "; the earlier " + picture + " is kept\n";
}

// Launch options that hold the writer half-way while MARKER exists (the hook creates it).
LaunchOptions pauseWriting(const std::string& marker) {
    LaunchOptions options;
    options.env.emplace_back("KORVEL_TEST_PAUSE_WRITING", marker);
    return options;
}

// Every name in FOLDER, hidden ones included, sorted.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary files beside `picture` in FOLDER.
std::vector<fs::path> temporaries(const fs::path& folder, const std::string& picture) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("." + picture + "-", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".part")
            found.push_back(entry.path());
    }
    return found;
}

// A small good picture of the showcase under NAME.bmp in the sandbox; its bytes.
Bytes goodPicture(const Sandbox& box, const std::string& name = "pic") {
    const RunResult r = box.run({"-i", kShowcase, "-r", "32", "24", "-o", name});
    EXPECT_EQ(r.status, 0) << r;
    return box.readBytes(name + ".bmp");
}

TEST(Runs, SignalWhileTracingKeepsTheEarlierPicture) {
    for (const NamedSignal& s : kSignals) {
        SCOPED_TRACE(s.name);
        Sandbox box;
        const Bytes good = goodPicture(box);
        BackgroundRun run(box, kLongTrace);
        ASSERT_TRUE(run.waitForOutput(kMark)) << run.out();
        ASSERT_EQ(temporaries(box.dir(), "pic.bmp").size(), 1u) << "the picture is written under another name";
        run.signal(s.number);
        const RunResult r = run.finish();
        EXPECT_TRUE(r.signaled) << r;
        EXPECT_EQ(r.status, 128 + s.number) << r;
        EXPECT_EQ(r.err, keptLine(s.name, "pic.bmp"));
        EXPECT_LT(marks(r.out), 5) << "the render was still tracing" << r;
        EXPECT_EQ(box.readBytes("pic.bmp"), good);
        EXPECT_EQ(listing(box.dir()), std::vector<std::string>{"pic.bmp"});
    }
}

TEST(Runs, SignalWhileWritingKeepsTheEarlierPicture) {
    std::vector<NamedSignal> signals(std::begin(kSignals), std::end(kSignals));
    signals.push_back({SIGKILL, "SIGKILL"}); // nothing can clean up, but the picture stays whole
    for (const NamedSignal& s : signals) {
        SCOPED_TRACE(s.name);
        Sandbox box;
        const Bytes good = goodPicture(box);
        BackgroundRun run(box, kShortTrace, pauseWriting(box.path("paused").string()));
        ASSERT_TRUE(run.waitForFile(box.path("paused"))) << run.finish();
        // Half-way: the temporary file holds the header and half of the rows.
        const std::vector<fs::path> temporary = temporaries(box.dir(), "pic.bmp");
        ASSERT_EQ(temporary.size(), 1u);
        EXPECT_GT(fs::file_size(temporary[0]), 54u);
        EXPECT_LT(fs::file_size(temporary[0]), kShortTraceBytes);
        EXPECT_EQ(box.readBytes("pic.bmp"), good);
        run.signal(s.number);
        const RunResult r = run.finish();
        fs::remove(box.path("paused"));
        EXPECT_TRUE(r.signaled) << r;
        EXPECT_EQ(r.status, 128 + s.number) << r;
        EXPECT_EQ(box.readBytes("pic.bmp"), good);
        if (s.number == SIGKILL) continue;
        EXPECT_EQ(r.err, keptLine(s.name, "pic.bmp"));
        EXPECT_EQ(marks(r.out), 10) << "tracing was over" << r;
        EXPECT_EQ(listing(box.dir()), std::vector<std::string>{"pic.bmp"});
    }
}

// The same pause, let go: the run finishes and the new picture replaces the earlier one.
TEST(Runs, PausedWriterFinishesWithTheWholePicture) {
    Sandbox box;
    goodPicture(box);
    BackgroundRun run(box, kShortTrace, pauseWriting(box.path("paused").string()));
    ASSERT_TRUE(run.waitForFile(box.path("paused"))) << run.finish();
    fs::remove(box.path("paused"));
    const RunResult r = run.finish();
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(box.readBytes("pic.bmp").size(), kShortTraceBytes);
    const Picture picture = box.readPicture("pic.bmp");
    EXPECT_EQ(picture.width, 200);
    EXPECT_EQ(listing(box.dir()), std::vector<std::string>{"pic.bmp"});
}

// `korvel ... | head`: the reader goes away while the picture is traced.
TEST(Runs, ClosedOutputPipeKeepsTheEarlierPicture) {
    Sandbox box;
    const Bytes good = goodPicture(box);
    BackgroundRun run(box, kLongTrace);
    ASSERT_TRUE(run.waitForOutput(kMark)) << run.out();
    run.closeOutput();
    const RunResult r = run.finish();
    EXPECT_EQ(r.status, 128 + SIGPIPE) << r;
    EXPECT_EQ(r.err, keptLine("SIGPIPE", "pic.bmp"));
    EXPECT_EQ(box.readBytes("pic.bmp"), good);
    EXPECT_EQ(listing(box.dir()), std::vector<std::string>{"pic.bmp"});
}

// `ulimit -f`: the writer crosses the file-size limit half-way through the body.
TEST(Runs, FileSizeLimitKeepsTheEarlierPicture) {
    Sandbox box;
    const Bytes good = goodPicture(box);
    LaunchOptions options;
    options.fileSizeLimit = 20000;
    BackgroundRun run(box, kShortTrace, options);
    const RunResult r = run.finish();
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r;
    EXPECT_EQ(r.err, keptLine("SIGXFSZ", "pic.bmp"));
    EXPECT_EQ(box.readBytes("pic.bmp"), good);
    EXPECT_EQ(listing(box.dir()), std::vector<std::string>{"pic.bmp"});
}

// A small file system of its own, unmounted at the end of the scope; empty when this
// process may not mount one.
class SmallDisk {
public:
    SmallDisk(const fs::path& where, const char* size) : where_(where) {
        fs::create_directory(where_);
        mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

    // Writes a filler file until the disk is full.
    void fill() const {
        std::FILE* filler = std::fopen((where_ / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }

private:
    fs::path where_;
    bool mounted_ = false;
};

TEST(Runs, FullDiskKeepsTheEarlierPicture) {
    Sandbox box;
    SmallDisk disk(box.path("disk"), "1m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    const Bytes good = goodPicture(box, "disk/pic");
    disk.fill();
    const RunResult r = box.run({"-i", kShowcase, "-r", "200", "150", "-o", "disk/pic"});
    EXPECT_EQ(r.status, 255) << r;
    const std::string report = "\n Cannot write the output file disk/pic.bmp\n";
    ASSERT_GE(r.out.size(), report.size()) << r;
    EXPECT_EQ(r.out.substr(r.out.size() - report.size()), report) << r;
    EXPECT_EQ(box.readBytes("disk/pic.bmp"), good);
    EXPECT_EQ(listing(box.path("disk")), (std::vector<std::string>{"filler", "pic.bmp"}));
}

// 300 spheres around the camera: a queue of 100 entries runs out, one of 1000 does not.
TEST(Runs, FullSearchQueueKeepsTheEarlierPicture) {
    Sandbox box;
    std::string scene = cameraBlock() + settingsBlock(4, 3, "pic", "ppm") + "surface {\n  color 1 1 1\n  ambient 0.5\n}\n";
    for (int k = 0; k < 300; ++k) {
        const int step = k * 7919 % 300;
        scene += "sphere {\n  center <0 0 0>\n  radius " + std::to_string(20 + step / 10) + "." +
                 std::to_string(step % 10) + "\n}\n";
    }
    box.writeFile("scene.kvl", scene);
    ASSERT_EQ(box.run({"-i", "scene.kvl", "-pqs", "1000"}).status, 0);
    const Bytes good = box.readBytes("pic.ppm");
    const RunResult r = box.run({"-i", "scene.kvl", "-pqs", "100", "-r", "8", "6"});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_NE(r.err.find("out of space"), std::string::npos) << r;
    EXPECT_EQ(box.readBytes("pic.ppm"), good);
    EXPECT_EQ(listing(box.dir()), (std::vector<std::string>{"pic.ppm", "scene.kvl"}));
}

// A link named as the output: the picture replaces the link's target, beside it, whole or
// not at all; the link stays a link.
TEST(Runs, SymbolicLinkOutputGetsAWholePictureOrNone) {
    Sandbox box;
    fs::create_directory(box.path("store"));
    const Bytes good = goodPicture(box, "store/real");
    fs::create_symlink("store/real.bmp", box.path("pic.bmp"));

    {
        SCOPED_TRACE("interrupted while writing");
        BackgroundRun run(box, kShortTrace, pauseWriting(box.path("paused").string()));
        ASSERT_TRUE(run.waitForFile(box.path("paused"))) << run.finish();
        EXPECT_EQ(temporaries(box.path("store"), "real.bmp").size(), 1u) << "written beside the target";
        run.signal(SIGTERM);
        const RunResult r = run.finish();
        fs::remove(box.path("paused"));
        EXPECT_EQ(r.status, 128 + SIGTERM) << r;
        EXPECT_EQ(r.err, keptLine("SIGTERM", "pic.bmp"));
        EXPECT_EQ(box.readBytes("store/real.bmp"), good);
        EXPECT_EQ(listing(box.path("store")), std::vector<std::string>{"real.bmp"});
        EXPECT_EQ(listing(box.dir()), (std::vector<std::string>{"pic.bmp", "store"}));
    }
    {
        SCOPED_TRACE("finished");
        const RunResult r = box.run(kShortTrace);
        ASSERT_EQ(r.status, 0) << r;
        EXPECT_TRUE(fs::is_symlink(box.path("pic.bmp")));
        EXPECT_EQ(box.readBytes("store/real.bmp").size(), kShortTraceBytes);
        EXPECT_EQ(listing(box.path("store")), std::vector<std::string>{"real.bmp"});
    }
    {
        SCOPED_TRACE("a link to a file not made yet");
        fs::create_symlink("store/new.bmp", box.path("fresh.bmp"));
        const RunResult r = box.run({"-i", kShowcase, "-r", "32", "24", "-o", "fresh"});
        ASSERT_EQ(r.status, 0) << r;
        EXPECT_TRUE(fs::is_symlink(box.path("fresh.bmp")));
        EXPECT_EQ(box.readBytes("store/new.bmp"), good);
    }
}

// Two runs writing the same name at the same moment: the last to finish wins, whole.
TEST(Runs, ConcurrentRunsLeaveOneWholePicture) {
    Sandbox box;
    const std::vector<std::string> small = {"-i", kShowcase, "-r", "96", "72"};
    const std::vector<std::string> large = {"-i", kShowcase, "-r", "128", "96"};
    auto with = [](std::vector<std::string> args, const std::string& name) {
        args.insert(args.end(), {"-o", name});
        return args;
    };
    ASSERT_EQ(box.run(with(small, "small")).status, 0);
    ASSERT_EQ(box.run(with(large, "large")).status, 0);
    const Bytes smallPicture = box.readBytes("small.bmp");
    const Bytes largePicture = box.readBytes("large.bmp");

    // Both are held half-way through writing the same file, then let go together.
    BackgroundRun first(box, with(small, "pic"), pauseWriting(box.path("first").string()));
    BackgroundRun second(box, with(large, "pic"), pauseWriting(box.path("second").string()));
    ASSERT_TRUE(first.waitForFile(box.path("first"))) << first.finish();
    ASSERT_TRUE(second.waitForFile(box.path("second"))) << second.finish();
    EXPECT_EQ(temporaries(box.dir(), "pic.bmp").size(), 2u);
    fs::remove(box.path("first"));
    fs::remove(box.path("second"));
    EXPECT_EQ(first.finish().status, 0);
    EXPECT_EQ(second.finish().status, 0);
    const Bytes result = box.readBytes("pic.bmp");
    EXPECT_TRUE(result == smallPicture || result == largePicture) << "a picture mixed from two runs";
    EXPECT_EQ(listing(box.dir()), (std::vector<std::string>{"large.bmp", "pic.bmp", "small.bmp"}));
}

// Standard descriptors closed at the start (`>&-` and the like): the run's text never ends
// up in the picture.
TEST(Runs, ClosedStandardDescriptorsLeaveAValidPicture) {
    Sandbox box;
    const Bytes reference = goodPicture(box, "reference");
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {1, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        SCOPED_TRACE(testing::PrintToString(closed));
        fs::remove(box.path("pic.bmp"));
        LaunchOptions options;
        options.closed = closed;
        BackgroundRun run(box, {"-i", kShowcase, "-r", "32", "24", "-o", "pic"}, options);
        const RunResult r = run.finish();
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(box.readBytes("pic.bmp"), reference);
    }
}

// A FIFO takes the picture as it is written: there is nothing to rename over it.
TEST(Runs, FifoOutputIsWrittenDirectly) {
    Sandbox box;
    ASSERT_EQ(box.run({"-i", kShowcase, "-r", "32", "24", "-ppm", "-o", "reference"}).status, 0);
    const Bytes reference = box.readBytes("reference.ppm");
    ASSERT_EQ(mkfifo(box.path("pic.ppm").c_str(), 0644), 0);
    Bytes received;
    std::thread reader([&] {
        std::FILE* in = std::fopen(box.path("pic.ppm").c_str(), "rb");
        if (!in) return;
        for (int c; (c = std::fgetc(in)) != EOF;) received.push_back(static_cast<std::uint8_t>(c));
        std::fclose(in);
    });
    const RunResult r = box.run({"-i", kShowcase, "-r", "32", "24", "-ppm", "-o", "pic"});
    // A run that never opened the FIFO would leave the reader waiting: a writer of our own
    // lets it go (and is refused when the reader has already gone).
    const int release = open(box.path("pic.ppm").c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(received, reference);
    EXPECT_TRUE(fs::is_fifo(box.path("pic.ppm")));
    EXPECT_EQ(listing(box.dir()), (std::vector<std::string>{"pic.ppm", "reference.ppm"}));
}

} // namespace
