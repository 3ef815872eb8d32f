// The render run stops before tracing when the picture cannot be written.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "accel/bound.h"
#include "main/trace.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/error.h"

using namespace korvel;

namespace {

struct DoTraceTest : ::testing::Test {};

TEST_F(DoTraceTest, UnwritablePictureEndsTheRunBeforeTracing) {
    // This folder is never created, so creating any file inside it fails; the program appends the
    // extension itself, turning "pic" into "pic.bmp" or "pic.tga".
    const std::string folder = ::testing::TempDir() + "korvel_no_such_folder/";
    const struct {
        int type;
        std::string name;
        int width, height;
        std::string report;
    } cases[] = {
        {IMAGE_BMP, folder + "pic", 4, 4, "\n Cannot create the output file " + folder + "pic.bmp\n"},
        {IMAGE_TGA, folder + "pic", 4, 4, "\n Cannot create the output file " + folder + "pic.tga\n"},
        {IMAGE_PPM, ::testing::TempDir() + "korvel_zero", 0, 240, "\n Invalid picture size 0 x 240\n"},
        {IMAGE_BMP, ::testing::TempDir() + "korvel_negative", 320, -5, "\n Invalid picture size 320 x -5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        Scene scene;
        buildBoundingSlabs(scene);
        RenderSettings settings;
        // Zero and negative sides must be refused as sizes even though their folder exists.
        settings.imageType = c.type;
        settings.display.name = c.name;
        settings.display.width = c.width;
        settings.display.height = c.height;
        // Standard output is captured so that everything printed before the fault can be compared
        // exactly.
        testing::internal::CaptureStdout();
        try {
            doTrace(scene, settings);
            // Getting here means doTrace returned instead of throwing.
            ADD_FAILURE() << "doTrace went on";
        } catch (const FatalError& error) {
            // Every case must end in a FatalError with status -1 whose report is not marked for
            // stderr.
            EXPECT_EQ(error.status, -1);
            EXPECT_EQ(error.report, c.report);
            EXPECT_FALSE(error.toStderr);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        // Only the two lines of the image front: no progress bar, no trace, no time.
        const char* ext = c.type == IMAGE_TGA ? ".tga" : c.type == IMAGE_BMP ? ".bmp" : ".ppm";
        // The two header lines are printed before the size or the file is checked, so even "0 x
        // 240" appears; PPM is the fallback branch of the extension choice.
        EXPECT_EQ(out, format(" Rendering to: %s%s\n Resolution:   %d x %d\n", c.name.c_str(), ext, c.width, c.height));
    }
}

} // namespace
