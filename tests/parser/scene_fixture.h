// scene_fixture.h - writes scene files into a private temporary folder and runs the
// scene reader on them, keeping the console text and the fatal report.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "parser/parser.h"
#include "parser/reader.h"
#include "scene/scene.h"
#include "scene/error.h"

namespace korvel::testing_support {

struct ParseOutcome {
    bool stopped = false; /**< a FatalError ended the parse */
    int status = 0;       /**< the error's status, or readScene's result */
    std::string report;   /**< the error's report */
    std::string console;  /**< what went to standard output */
};

// The three blocks a scene must hold, on lines 1 to 3; a body written after it starts on line 4.
inline const char* const kSceneHead =
    "camera { position <0 -10 0> look_at <0 0 0> }\n"
    "settings { output_name \"pic\" output_type \"tga\" }\n"
    "surface { }\n";

inline std::string parserError(int line, const std::string& message) {
    return "\n Parser Error - line: " + std::to_string(line) + (message.empty() ? "\n" : " - " + message + "\n");
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& ch : name)
            if (ch == '/') ch = '_';
        // The process id keeps runs of the suite from other build folders apart.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("korvel_parser_" + std::to_string(getpid()) + "_" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Writes `text` into the temporary folder; returns its full path.
    std::string write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = dir_ / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << text;
        return path.string();
    }

    ParseOutcome parsePath(const std::string& path) {
        ParseOutcome outcome;
        ::testing::internal::CaptureStdout();
        try {
            outcome.status = readScene(*scene, path, options);
        } catch (const FatalError& error) {
            outcome.stopped = true;
            outcome.status = error.status;
            outcome.report = error.report;
        }
        outcome.console = ::testing::internal::GetCapturedStdout();
        return outcome;
    }

    // Parses `text` as the main scene file.
    ParseOutcome parse(const std::string& text) { return parsePath(write("scene.kvl", text)); }

    // Parses `text`, a scene of one line that must stop there with `message` and status -1.
    void expectStopOnLineOne(const std::string& text, const std::string& message) {
        SCOPED_TRACE(text);
        newScene();
        const ParseOutcome outcome = parse(text);
        ASSERT_TRUE(outcome.stopped) << outcome.console;
        EXPECT_EQ(outcome.status, -1);
        EXPECT_EQ(outcome.report, parserError(1, message));
    }

    // Parses the three required blocks followed by `body`.
    ParseOutcome parseBody(const std::string& body) { return parse(std::string(kSceneHead) + body); }

    // Forgets the scene read so far: the next reading starts from a fresh one.
    void newScene() { scene = std::make_unique<Scene>(); }

    std::filesystem::path dir_;
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    ReadOptions options;
};

} // namespace korvel::testing_support
