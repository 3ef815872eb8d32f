// The picture file: written beside the final name, put in place whole at close, never
// touching the earlier file before then; links followed, FIFOs written directly, modes kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "output/image.h"
#include "output/picture_files.h"
#include "scene/error.h"
#include "scene/settings.h"

using namespace korvel;
namespace fs = std::filesystem;

namespace {

using testing_support::Bytes;
using testing_support::readBytes;

// Each test works in a fresh folder of its own, so a listing shows every file it left.
struct OutputFileTest : ::testing::Test, testing_support::OpenPicture {
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "korvel_outfile_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        imageType = IMAGE_PPM;
    }
    void TearDown() override {
        discardImage();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string at(const std::string& name) const { return (folder / name).string(); }

    // Every name in `where` (the test's folder by default), hidden ones included, sorted.
    std::vector<std::string> listing(const fs::path& where = {}) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where.empty() ? folder : where))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void writeText(const std::string& name, const std::string& text) const {
        std::ofstream(at(name), std::ios::binary) << text;
    }

    // Opens NAME (without extension) as a 2 x 1 PPM and hands over its one line of VALUE bytes.
    void openAndFill(const std::string& name, std::uint8_t value) {
        testing::internal::CaptureStdout();
        const int opened = openImage(name, 2, 1);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(opened, IMAGE_OPENED);
        Bytes line(6, value);
        writeImageLine(line.data(), 0);
    }

    static Bytes ppm(std::uint8_t value) {
        const std::string header = "P6\n2 1\n255\n";
        Bytes bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), 6, value);
        return bytes;
    }

    fs::path folder;
};

const std::string kEarlier = "the earlier picture";

TEST_F(OutputFileTest, EarlierFileIsReplacedOnlyWhenThePictureIsClosed) {
    writeText("pic.ppm", kEarlier);
    openAndFill(at("pic"), 9);
    // Open and filled: the earlier file is untouched, the picture grows beside it.
    EXPECT_EQ(readBytes(at("pic.ppm")), Bytes(kEarlier.begin(), kEarlier.end()));
    const std::vector<std::string> during = listing();
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".pic.ppm-", 0), 0u) << during[0];
    closeImage();
    EXPECT_EQ(readBytes(at("pic.ppm")), ppm(9));
    EXPECT_EQ(listing(), std::vector<std::string>{"pic.ppm"});
}

TEST_F(OutputFileTest, DiscardedPictureLeavesTheEarlierFileAndNoTemporary) {
    writeText("pic.ppm", kEarlier);
    openAndFill(at("pic"), 9);
    discardImage();
    EXPECT_EQ(readBytes(at("pic.ppm")), Bytes(kEarlier.begin(), kEarlier.end()));
    EXPECT_EQ(listing(), std::vector<std::string>{"pic.ppm"});

    // With no earlier file, nothing at all is left.
    openAndFill(at("fresh"), 3);
    discardImage();
    EXPECT_EQ(listing(), std::vector<std::string>{"pic.ppm"});
}

TEST_F(OutputFileTest, LinksAreFollowedAndStayLinks) {
    fs::create_directory(folder / "store");
    fs::create_directory(folder / "links");
    writeText("store/real.ppm", kEarlier);
    const struct {
        const char* link;   // in links/
        const char* target; // what it points to
        const char* file;   // the file that gets the picture
    } cases[] = {
        {"relative.ppm", "../store/real.ppm", "store/real.ppm"},
        {"chain.ppm", "relative.ppm", "store/real.ppm"},
        {"dangling.ppm", "../store/new.ppm", "store/new.ppm"},
    };
    std::uint8_t value = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        fs::create_symlink(c.target, folder / "links" / c.link);
        const std::string name = at("links/" + std::string(c.link).substr(0, std::strlen(c.link) - 4));
        openAndFill(name, value);
        EXPECT_EQ(listing(folder / "links").size(), static_cast<std::size_t>(&c - cases + 1)) << "nothing beside the link";
        closeImage();
        EXPECT_TRUE(fs::is_symlink(folder / "links" / c.link));
        EXPECT_EQ(readBytes(at(c.file)), ppm(value));
        ++value;
    }
    EXPECT_EQ(listing(folder / "store"), (std::vector<std::string>{"new.ppm", "real.ppm"}));
}

TEST_F(OutputFileTest, NamesThatCannotTakeAPictureAreRefused) {
    fs::create_directory(folder / "taken.ppm");
    fs::create_symlink("loop2.ppm", folder / "loop1.ppm");
    fs::create_symlink("loop1.ppm", folder / "loop2.ppm");
    for (const char* name : {"taken", "loop1", "missing/pic"}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(openImage(at(name), 2, 1), IMAGE_CANNOT_CREATE);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"loop1.ppm", "loop2.ppm", "taken.ppm"}));
}

TEST_F(OutputFileTest, ReadOnlyEarlierFileIsRefusedAndKept) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    writeText("pic.ppm", kEarlier);
    fs::permissions(at("pic.ppm"), fs::perms::owner_read);
    testing::internal::CaptureStdout();
    EXPECT_EQ(openImage(at("pic"), 2, 1), IMAGE_CANNOT_CREATE);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readBytes(at("pic.ppm")), Bytes(kEarlier.begin(), kEarlier.end()));
    EXPECT_EQ(listing(), std::vector<std::string>{"pic.ppm"});
}

// A new file gets what a plain create gives under the umask; a replaced one keeps its mode.
TEST_F(OutputFileTest, PermissionsAreThoseOfAPlainCreateOrOfTheEarlierFile) {
    const struct {
        mode_t umask;
        int earlier; // -1: no earlier file
        int expected;
    } cases[] = {
        {022, -1, 0644}, {077, -1, 0600}, {002, -1, 0664}, {022, 0640, 0640}, {077, 0755, 0755}, {022, 0600, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.umask << ", earlier " << c.earlier);
        fs::remove(at("pic.ppm"));
        if (c.earlier >= 0) {
            writeText("pic.ppm", kEarlier);
            ASSERT_EQ(chmod(at("pic.ppm").c_str(), static_cast<mode_t>(c.earlier)), 0);
        }
        const mode_t saved = umask(c.umask);
        openAndFill(at("pic"), 5);
        closeImage();
        umask(saved);
        struct stat info;
        ASSERT_EQ(stat(at("pic.ppm").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(c.expected));
        EXPECT_EQ(readBytes(at("pic.ppm")), ppm(5));
    }
}

TEST_F(OutputFileTest, FifoIsWrittenDirectly) {
    ASSERT_EQ(mkfifo(at("pic.ppm").c_str(), 0600), 0);
    Bytes received;
    std::thread reader([&] { received = readBytes(at("pic.ppm")); });
    openAndFill(at("pic"), 7);
    closeImage();
    // Had the picture not opened the FIFO, the reader would still wait: a writer of our own
    // lets it go (and is refused when the reader has already gone).
    const int release = open(at("pic.ppm").c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();
    EXPECT_EQ(received, ppm(7));
    EXPECT_TRUE(fs::is_fifo(at("pic.ppm")));
    EXPECT_EQ(listing(), std::vector<std::string>{"pic.ppm"});
}

// A device that refuses every byte: the failure is reported and the device is left alone.
TEST_F(OutputFileTest, DeviceThatFailsIsReportedAndLeftAlone) {
    fs::create_symlink("/dev/full", folder / "pic.ppm");
    openAndFill(at("pic"), 1);
    try {
        closeImage();
        ADD_FAILURE() << "the failed writes went unnoticed";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.status, -1);
        EXPECT_EQ(error.report, "\n Cannot write the output file " + at("pic.ppm") + "\n");
    }
    EXPECT_TRUE(fs::is_symlink(folder / "pic.ppm"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(listing(), std::vector<std::string>{"pic.ppm"});
}

} // namespace
