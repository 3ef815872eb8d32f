// `cmake --install` puts korvel and its man page in place; the man page and the usage text
// agree with the README's option table.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/harness.h"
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
    ASSERT_EQ(shell("'" KORVEL_CMAKE "' --install '" KORVEL_BUILD_DIR "' --prefix '" + prefix.string() + "'",
                    box.path("install.log"), output),
              0)
        << output;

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

} // namespace
