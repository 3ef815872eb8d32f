// Golden pictures: every gallery scene of examples/ rendered small and compared byte for
// byte with the reference PPM files in tests/golden/. Any change of a single bit of output
// (shading order, a sample position, a random draw, the byte conversion) shows up here.
//
// To write the references instead of comparing (after a deliberate change of output):
//   KORVEL_UPDATE_GOLDEN=1 ./build/korvel_e2e --gtest_filter='Gallery/Golden*'
// tests/golden/README.md says how such an update is committed.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "e2e/harness.h"

#ifndef KORVEL_SOURCE_DIR
#error "KORVEL_SOURCE_DIR must name the source tree"
#endif

using namespace korvel::e2e;

namespace {

// One golden picture: a scene of examples/ and the options given on the command line
// (none: the anti-aliasing mode the scene's settings ask for, on the default threads).
struct GoldenCase {
    const char* scene;                 /**< file name in examples/, without .kvl */
    const char* mode;                  /**< part of the reference name: "own", "aan", "aaq", "aaa16", "threads2" */
    std::vector<std::string> options;  /**< options added to the command line */
};

std::ostream& operator<<(std::ostream& os, const GoldenCase& c) { return os << c.scene << "-" << c.mode; }

// Every scene in its own mode; a few also in the other modes, so each scan is covered on
// scenes with edges, shadows, spot cones, haze and glass.
const GoldenCase kCases[] = {
    {"primitives", "own", {}},            // quick
    {"primitives", "aaa16", {"-aaa", "16"}},
    {"smooth", "own", {}},                // adaptive, threshold 24
    {"smooth", "aaq", {"-aaq"}},
    {"lights", "own", {}},                // none
    {"lights", "aaq", {"-aaq"}},
    {"lights", "aaa16", {"-aaa", "16"}},
    {"shadows", "own", {}},               // quick
    {"reflection", "own", {}},            // quick
    {"glass", "own", {}},                 // adaptive with jitter
    {"glass", "aan", {"-aan"}},           // one jittered sample per pixel
    {"haze", "own", {}},                  // none
    {"haze", "aaa16", {"-aaa", "16"}},
    {"focus", "own", {}},                 // none, 16 lens rays per sample
    {"fisheye", "own", {}},               // quick
    {"showcase", "own", {}},              // quick
    {"mesh", "own", {}},                  // quick; OBJ through the library, PLY read directly
    // Scenes that draw random numbers take them from a generator keyed by the sample's
    // position when they render on several threads: a picture of its own.
    {"glass", "threads2", {"--threads", "2"}},   // jitter
    {"focus", "threads2", {"--threads", "2"}},   // lens samples
    {"shadows", "threads2", {"--threads", "2"}}, // smooth shadows
};

constexpr int kWidth = 160;
constexpr int kHeight = 120;

std::string referencePath(const GoldenCase& c) {
    return std::string(KORVEL_TEST_DIR) + "/golden/" + c.scene + "-" + c.mode + ".ppm";
}

bool updating() {
    const char* value = std::getenv("KORVEL_UPDATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

// Where two pictures of the same size first differ, and in how many bytes.
std::string describeDifference(const Bytes& actual, const Bytes& expected) {
    std::ostringstream text;
    if (actual.size() != expected.size()) {
        text << "size " << actual.size() << " bytes, reference " << expected.size() << " bytes";
        return text.str();
    }
    // Pixels start after the header "P6\n<w> <h>\n255\n".
    const std::size_t headerLength = actual.size() - std::size_t{kWidth} * kHeight * 3;
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] == expected[i]) continue;
        if (differing++ == 0) first = i;
    }
    text << differing << " byte(s) differ; the first at offset " << first;
    if (first >= headerLength) {
        const std::size_t pixel = (first - headerLength) / 3;
        text << " (pixel x " << pixel % kWidth << ", y " << pixel / kWidth << ", channel "
             << (first - headerLength) % 3 << ": " << int(actual[first]) << ", reference " << int(expected[first]) << ")";
    }
    return text.str();
}

class Golden : public ::testing::TestWithParam<GoldenCase> {
protected:
    Sandbox sandbox;
};

// Renders the case, with `extra` options added; the picture's bytes.
Bytes renderCase(Sandbox& sandbox, const GoldenCase& c, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-i", std::string(KORVEL_SOURCE_DIR) + "/examples/" + c.scene + ".kvl",
                                     "-r", std::to_string(kWidth), std::to_string(kHeight),
                                     "-ppm", "-o", "golden"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = sandbox.run(args);
    EXPECT_EQ(r.status, 0) << r;
    const Bytes actual = sandbox.readBytes("golden.ppm");
    const Picture picture = decodePicture(actual, "golden.ppm");
    EXPECT_EQ(picture.width, kWidth);
    EXPECT_EQ(picture.height, kHeight);
    return actual;
}

Bytes readReference(const GoldenCase& c) {
    const std::string reference = referencePath(c);
    std::ifstream in(reference, std::ios::binary);
    EXPECT_TRUE(in) << "no reference " << reference << " (KORVEL_UPDATE_GOLDEN=1 writes it)";
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_P(Golden, MatchesReference) {
    const GoldenCase& c = GetParam();
    const Bytes actual = renderCase(sandbox, c);
    ASSERT_FALSE(HasFailure());

    const std::string reference = referencePath(c);
    if (updating()) {
        std::ofstream out(reference, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(actual.data()), static_cast<std::streamsize>(actual.size()));
        out.close();
        ASSERT_TRUE(out) << "cannot write " << reference;
        std::printf("updated %s\n", reference.c_str());
        return;
    }

    const Bytes expected = readReference(c);
    EXPECT_TRUE(actual == expected) << c << " differs from " << reference << ": "
                                    << describeDifference(actual, expected);
}

// The search on the second hierarchy gives the same picture, byte for byte.
TEST_P(Golden, FastSearchMatchesReference) {
    const GoldenCase& c = GetParam();
    if (updating()) GTEST_SKIP() << "references are written by the default search";
    // The second hierarchy for every scene, however small (small ones are otherwise left to the walk).
    setenv("KORVEL_FAST_SEARCH_FEWEST", "0", 1);
    const Bytes actual = renderCase(sandbox, c, {"--fast-search"});
    unsetenv("KORVEL_FAST_SEARCH_FEWEST");
    ASSERT_FALSE(HasFailure());
    const Bytes expected = readReference(c);
    EXPECT_TRUE(actual == expected) << c << " with --fast-search differs from " << referencePath(c) << ": "
                                    << describeDifference(actual, expected);
}

std::string caseName(const ::testing::TestParamInfo<GoldenCase>& info) {
    return std::string(info.param.scene) + "_" + info.param.mode;
}

INSTANTIATE_TEST_SUITE_P(Gallery, Golden, ::testing::ValuesIn(kCases), caseName);

} // namespace
