// picture_files.h - what the writer tests share: picture files named per test in the
// temporary folder, read back whole, and removed with the writer's state afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <memory>

#include "output/image.h"
#include "scene/scene.h"

namespace korvel::testing_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The picture a test writes: one ImageFile at a time, of the type the test sets, through the
// calls the program makes.
struct OpenPicture {
    int imageType = IMAGE_BMP;
    std::unique_ptr<ImageFile> image;

    int openImage(const std::string& name, int width, int height) {
        image = std::make_unique<ImageFile>(imageType);
        return image->open(name, width, height, Console{});
    }
    int writeImageLine(std::uint8_t* line, int row) {
        image->writeLine(line, row);
        return 0;
    }
    void closeImage() { image->close(); }
    void discardImage() {
        if (image) image->discard();
    }
    std::string imageFileName(const std::string& name) const { return korvel::imageFileName(name, imageType); }
};

class PictureFileTest : public ::testing::Test, public OpenPicture {
protected:
    void TearDown() override {
        std::error_code ignored;
        for (const std::string& path : made) std::filesystem::remove(path, ignored);
    }

    // A name in the test's temporary folder, unique to this test and process.
    std::string stem(const std::string& tag) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return ::testing::TempDir() + "korvel_" + info->name() + "_" + tag + "_" + std::to_string(getpid());
    }

    std::vector<std::string> made; /**< files the test wrote, removed afterwards */
};

} // namespace korvel::testing_support
