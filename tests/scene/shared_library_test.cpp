// Opening libraries on first use: what a missing library or function reports.
#include "scene/shared_library.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(SharedLibrary, FindsFunctionsAndNamesWhatIsMissing) {
    // The second argument is a description that heads the load-failure message checked at the end.
    SharedLibrary maths("libm.so.6", "the maths library");
    ASSERT_TRUE(maths.isOpen()) << maths.why();
    double (*cosine)(double) = nullptr;
    ASSERT_TRUE(maths.find("cos", cosine));
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_TRUE(maths.why().empty());
    void (*none)() = nullptr;
    EXPECT_FALSE(maths.find("korvel_no_such_function", none));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(maths.why(), "no korvel_no_such_function in libm.so.6");

    SharedLibrary missing("libkorvel-no-such-library.so.1", "A helper");
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.find("cos", cosine));
    EXPECT_EQ(missing.why().rfind("A helper (libkorvel-no-such-library.so.1) cannot be loaded: ", 0), 0u)
        << missing.why();
}

} // namespace
} // namespace korvel
