// The man pages built with korvel hold the sections their text points to, and point to each
// other; groff typesets them without a warning.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e/harness.h"

using namespace korvel::e2e;
namespace fs = std::filesystem;

namespace {

// Reads the page in binary mode, so line endings and roff escapes are compared exactly as written.
std::string textOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The strings are written in roff spelling, so "\\-" stands for the escaped minus the page must
// contain.
TEST(ManPages, HoldTheSectionsTheyPointTo) {
    const struct {
        const char* page;
        std::vector<std::string> holds;
    } pages[] = {
        {"korvel.1",
         {".TH KORVEL 1", "(see Threads)", ".SH THREADS\n", ".SH ENVIRONMENT\n", ".B KORVEL_MODEL_SECONDS\n",
          ".B KORVEL_MODEL_MEMORY\n", ".SH SEE ALSO\n.BR korvel\\-mpi (1),"}},
        {"korvel-mpi.1",
         {".TH KORVEL-MPI 1", ".SH NAME\nkorvel-mpi \\- ", ".SH DESCRIPTION\n", ".nf\n# 16 processes",
          "srun \\-\\-kill\\-on\\-bad\\-exit=1 korvel\\-mpi", ".SH SEE ALSO\n.BR korvel (1),"}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.page);
        // The pages are checked where the build writes them; no install step is run first.
        const fs::path file = fs::path(KORVEL_BUILD_DIR) / page.page;
        ASSERT_TRUE(fs::exists(file)) << "built with korvel";
        const std::string roff = textOf(file);
        for (const std::string& text : page.holds) EXPECT_NE(roff.find(text), std::string::npos) << text;
        // The measurements of the cluster section stay in the README.
        EXPECT_EQ(roff.find("hyperfine's mean"), std::string::npos);
        if (fs::exists("/usr/bin/groff")) {
            Sandbox box;
            const fs::path log = box.path("groff.log");
            // -ww turns on all warnings and -z throws away the typeset output, so the log holds
            // only diagnostics. LC_ALL=C keeps groff's messages in a fixed locale.
            const std::string command =
                "LC_ALL=C /usr/bin/groff -man -Tutf8 -ww -z '" + file.string() + "' > '" + log.string() + "' 2>&1";
            const int status = std::system(command.c_str());
            // WIFEXITED is checked first, so a run killed by a signal also fails the test.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(textOf(log), "");
        }
    }
}

} // namespace
