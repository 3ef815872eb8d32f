// `cmake --install` puts korvel and its man page in place; the man page and the usage text
// agree with the README's option table. The installed library builds programs with
// find_package(korvel) and with pkg-config, and they render what korvel renders.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/harness.h"
#include "e2e/scenes.h"
#include "main/main.h"

using namespace korvel::e2e;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs COMMAND through the shell; its status, and its output in `output`.
int shell(const std::string& command, const fs::path& log, std::string& output) {
    const int status = std::system((command + " > '" + log.string() + "' 2>&1").c_str());
    output = readText(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Installs the build under PREFIX (cmake --install); its status, and its output in `output`.
int installTo(const fs::path& prefix, Sandbox& box, std::string& output) {
    return shell("'" KORVEL_CMAKE "' --install '" KORVEL_BUILD_DIR "' --prefix '" + prefix.string() + "'",
                 box.path("install.log"), output);
}

// The option names of the README's option table, row by row: every `-name` in its first cell.
std::vector<std::vector<std::string>> readmeOptionRows() {
    const std::string readme = readText(fs::path(KORVEL_SOURCE_DIR) / "README.md");
    const std::size_t table = readme.find("| option | value | effect |");
    EXPECT_NE(table, std::string::npos) << "no option table in the README";
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(readme.substr(table));
    std::string line;
    std::getline(lines, line); // header
    std::getline(lines, line); // rule
    const std::regex name("`([-/][^`]*)`");
    while (std::getline(lines, line) && line.rfind("| ", 0) == 0) {
        const std::string first = line.substr(2, line.find(" | ") - 2);
        std::vector<std::string> names;
        for (std::sregex_iterator m(first.begin(), first.end(), name), end; m != end; ++m) names.push_back((*m)[1]);
        rows.push_back(names);
    }
    return rows;
}

TEST(Install, InstallsKorvelAndItsManPage) {
    Sandbox box;
    const fs::path prefix = box.path("prefix");
    std::string output;
    ASSERT_EQ(installTo(prefix, box, output), 0) << output;

    const fs::path korvel = prefix / "bin" / "korvel";
    ASSERT_TRUE(fs::exists(korvel));
    ASSERT_EQ(shell("'" + korvel.string() + "' --version", box.path("version.log"), output), 0);
    EXPECT_EQ(output, "korvel 0.1 beta 14\n");

    const fs::path page = prefix / "share" / "man" / "man1" / "korvel.1";
    ASSERT_TRUE(fs::exists(page));
    const std::string roff = readText(page);
    EXPECT_NE(roff.find(".TH KORVEL 1"), std::string::npos);
    // Every option of the README's table is in the page, with real minus signs.
    const auto rows = readmeOptionRows();
    ASSERT_GE(rows.size(), 15u);
    for (const auto& names : rows)
        for (const std::string& name : names) {
            const std::string escaped = std::regex_replace(name, std::regex("-"), "\\-");
            EXPECT_NE(roff.find("\\fB" + escaped + "\\fR"), std::string::npos) << name;
        }
    for (const char* section : {".SH OPTIONS", ".SH EXIT STATUS", ".TP\n128 + N\n"})
        EXPECT_NE(roff.find(section), std::string::npos) << section;

    if (fs::exists("/usr/bin/groff")) {
        // groff warns about anything it cannot typeset as written.
        EXPECT_EQ(shell("LC_ALL=C /usr/bin/groff -man -Tutf8 -ww -z '" + page.string() + "'", box.path("groff.log"),
                        output),
                  0);
        EXPECT_EQ(output, "");
    }
}

// Every option the usage text lists is in the README's table (the man page's source).
TEST(Install, ReadmeTableListsEveryOptionOfTheUsageText) {
    std::set<std::string> documented;
    for (const auto& names : readmeOptionRows()) documented.insert(names.begin(), names.end());
    std::istringstream usage(korvel::usageText());
    const std::regex option("^  ((?:-[-?a-z]+)(?:/-[-?a-z]+)?)");
    std::string line;
    int listed = 0;
    while (std::getline(usage, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, option)) continue;
        std::string names = m[1];
        for (std::size_t slash; (slash = names.find('/')) != std::string::npos; names = names.substr(slash + 1)) {
            EXPECT_TRUE(documented.count(names.substr(0, slash))) << names.substr(0, slash);
            ++listed;
        }
        EXPECT_TRUE(documented.count(names)) << names;
        ++listed;
    }
    EXPECT_GE(listed, 25);
}

// A program of the library's C++ interface: SCENE rendered as its settings say, on two
// threads, written to OUT as a binary PPM.
const char* const kCppConsumer = R"(#include <korvel/korvel.hpp>
#include <cstdio>
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    try {
        const korvel::api::Scene scene = korvel::api::Scene::fromFile(argv[1]);
        korvel::api::RenderOptions options;
        options.threads = 2;
        const std::vector<std::uint8_t> rgb = scene.render(options);
        std::FILE* out = std::fopen(argv[2], "wb");
        if (!out) return 1;
        std::fprintf(out, "P6\n%d %d\n255\n", scene.width(), scene.height());
        std::fwrite(rgb.data(), 1, rgb.size(), out);
        return std::fclose(out) == 0 ? 0 : 1;
    } catch (const korvel::api::SceneError& error) {
        std::fputs(error.record().diagnostic.c_str(), stderr);
        return 1;
    }
}
)";

// Both interfaces through find_package: the C++ program on the shared library, the C example
// on the static one (linked as C++ needs, which the package says).
const char* const kCMakeConsumer = R"(cmake_minimum_required(VERSION 3.20)
project(consumer C CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(korvel 0.1 REQUIRED)
add_executable(cpp_shared main.cpp)
target_link_libraries(cpp_shared PRIVATE korvel::korvel)
add_executable(c_static render.c)
target_link_libraries(c_static PRIVATE korvel::korvel_static)
)";

TEST(Install, LibraryBuildsProgramsWithFindPackageAndPkgConfig) {
    Sandbox box;
    const fs::path prefix = box.path("prefix");
    std::string output;
    ASSERT_EQ(installTo(prefix, box, output), 0) << output;
    const fs::path lib = prefix / "lib";
    for (const fs::path& file : {prefix / "include" / "korvel.h", prefix / "include" / "korvel" / "korvel.hpp",
                                 lib / "libkorvel.a", lib / "libkorvel.so.0.1", lib / "cmake" / "korvel" / "korvelConfig.cmake",
                                 lib / "cmake" / "korvel" / "korvelConfigVersion.cmake", lib / "pkgconfig" / "korvel.pc"})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    // The versioned names: libkorvel.so -> libkorvel.so.0 -> libkorvel.so.0.1.
    EXPECT_EQ(fs::read_symlink(lib / "libkorvel.so"), "libkorvel.so.0");
    EXPECT_EQ(fs::read_symlink(lib / "libkorvel.so.0"), "libkorvel.so.0.1");
    ASSERT_EQ(shell("objdump -p '" + (lib / "libkorvel.so.0.1").string() + "' | grep SONAME", box.path("soname.log"),
                    output),
              0);
    EXPECT_NE(output.find("libkorvel.so.0\n"), std::string::npos) << output;

    // The reference: the installed korvel's own picture of the scene.
    box.writeFile("scene.kvl", mixedScene(32, 24, "quick", true));
    const RunResult reference = box.run({"-i", "scene.kvl", "--ppm", "-o", "reference", "--threads", "2"});
    ASSERT_EQ(reference.status, 0) << reference;
    const Bytes expected = box.readBytes("reference.ppm");
    // The C example renders with the command line's choice of threads: one, for this scene.
    const RunResult oneThread = box.run({"-i", "scene.kvl", "--ppm", "-o", "reference1"});
    ASSERT_EQ(oneThread.status, 0) << oneThread;
    const Bytes expectedOneThread = box.readBytes("reference1.ppm");

    // Under the sanitizers the libraries need their runtimes in the program too.
    const std::string flags = KORVEL_CONSUMER_FLAGS;
    const std::string scene = box.path("scene.kvl").string();
    box.writeFile("consumer/main.cpp", kCppConsumer);
    box.writeFile("consumer/CMakeLists.txt", kCMakeConsumer);
    fs::copy_file(fs::path(KORVEL_SOURCE_DIR) / "examples" / "api" / "render.c", box.path("consumer/render.c"));
    ASSERT_EQ(shell("'" KORVEL_CMAKE "' -S '" + box.path("consumer").string() + "' -B '" +
                        box.path("consumer/build").string() + "' -DCMAKE_PREFIX_PATH='" + prefix.string() +
                        "' '-DCMAKE_C_FLAGS=" + flags + "' '-DCMAKE_CXX_FLAGS=" + flags + "' && '" KORVEL_CMAKE
                        "' --build '" + box.path("consumer/build").string() + "'",
                    box.path("consumer.log"), output),
              0)
        << output;
    ASSERT_EQ(shell("'" + box.path("consumer/build/cpp_shared").string() + "' '" + scene + "' '" +
                        box.path("cpp.ppm").string() + "'",
                    box.path("cpp.log"), output),
              0)
        << output;
    EXPECT_TRUE(box.readBytes("cpp.ppm") == expected);
    ASSERT_EQ(shell("'" + box.path("consumer/build/c_static").string() + "' '" + scene + "' '" +
                        box.path("c_static.ppm").string() + "'",
                    box.path("c_static.log"), output),
              0)
        << output;
    EXPECT_TRUE(box.readBytes("c_static.ppm") == expectedOneThread);

    // The C example through pkg-config, on the shared library.
    const std::string pkgConfig = "PKG_CONFIG_PATH='" + (lib / "pkgconfig").string() + "' pkg-config";
    ASSERT_EQ(shell("cc -std=c11 " + flags + " '" + box.path("consumer/render.c").string() + "' -o '" +
                        box.path("c_pkg").string() + "' $(" + pkgConfig + " --cflags --libs korvel)",
                    box.path("pkg.log"), output),
              0)
        << output;
    ASSERT_EQ(shell("LD_LIBRARY_PATH='" + lib.string() + "' '" + box.path("c_pkg").string() + "' '" + scene +
                        "' '" + box.path("c_pkg.ppm").string() + "'",
                    box.path("c_pkg_run.log"), output),
              0)
        << output;
    EXPECT_TRUE(box.readBytes("c_pkg.ppm") == expectedOneThread);
    ASSERT_EQ(shell(pkgConfig + " --modversion korvel", box.path("version.log"), output), 0);
    EXPECT_EQ(output, "0.1\n");

#ifdef KORVEL_PYTHON_MODULE
    // The Python module where Debian's python3 finds it under that prefix, finding the
    // library beside it.
    ASSERT_EQ(shell("PYTHONPATH='" + (prefix / KORVEL_PYTHON_MODULE).string() +
                        "' /usr/bin/python3 -c 'import korvel, sys; sys.stdout.write(korvel.__file__ + \"\\n\"); "
                        "print(korvel.render(sys.argv[1], threads=2).tobytes() == open(sys.argv[2], \"rb\").read()[-2304:])' '" +
                        scene + "' '" + box.path("reference.ppm").string() + "'",
                    box.path("python.log"), output),
              0)
        << output;
    EXPECT_EQ(output, (prefix / KORVEL_PYTHON_MODULE).string() + "/" + KORVEL_PYTHON_FILE + "\nTrue\n");
#endif
}

} // namespace
