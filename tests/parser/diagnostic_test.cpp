// The "did you mean" hints: the nearest keyword by edits, when it is near enough.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "parser/diagnostic.h"

using namespace korvel;

namespace {

TEST(ParserDiagnosticTest, HintsNameTheNearestCandidateWhenItIsClose) {
    const std::vector<std::string_view> candidates = {"camera", "sphere", "surface", "center", "color",
                                                      "radius", "up",     "cap",     "base",   "base_radius"};
    const struct {
        const char* word;
        const char* hint;
    } cases[] = {
        {"centre", "; did you mean 'center'?"},   // two letters swapped
        {"shpere", "; did you mean 'sphere'?"},
        {"colour", "; did you mean 'color'?"},    // one letter more
        {"Camera", "; did you mean 'camera'?"},   // letter case
        {"radus", "; did you mean 'radius'?"},
        {"bsae_radius", "; did you mean 'base_radius'?"},
        {"ip", "; did you mean 'up'?"},
        {"upp", "; did you mean 'up'?"},
        {"xyz", ""},                              // short words allow one edit only
        {"modify", ""},
        {"sphere", ""},                           // the word itself is no hint
    };
    for (const auto& c : cases) EXPECT_EQ(didYouMean(c.word, candidates), c.hint) << c.word;
}

TEST(ParserDiagnosticTest, EditDistanceCountsSwapsAsOneEdit) {
    EXPECT_EQ(editDistance("centre", "center"), 1);
    EXPECT_EQ(editDistance("", "abc"), 3);
    EXPECT_EQ(editDistance("abc", ""), 3);
    EXPECT_EQ(editDistance("kitten", "sitting"), 3);
    EXPECT_EQ(editDistance("ab", "ba"), 1);
    EXPECT_EQ(editDistance("RADIUS", "radius"), 0);
}

} // namespace
