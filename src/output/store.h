// store.h - the picture held in memory by every writer until the image is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "output/outfile.h"

namespace korvel {

// One open picture: the output file and the store of width * height * 3 bytes, line
// n at n * width * 3. Each writer owns one of these. Sizes are 64-bit so that
// width * height * 3 cannot overflow for any pair of ints. The file is written under a
// temporary name and takes the final one only when the whole picture is in it (see
// output/outfile.h).
class PictureStore {
public:
    ~PictureStore() { discard(); }

    // Checks the size, allocates the store, then creates the file. Returns an IMAGE_ code.
    // Nothing stays allocated or open when it fails. `pixelBytes`: what each pixel takes,
    // 3 bytes of red, green and blue, or the floats of a float picture.
    int open(const std::string& path, int width, int height, std::size_t pixelBytes = 3);
    bool isOpen() const { return file_.isOpen(); }
    std::FILE* file() const { return file_.stream(); }
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint64_t lineSize() const { return static_cast<std::uint64_t>(width_) * pixelBytes_; }
    // Start of line `row`, or null when no picture is open or the row is outside it.
    std::uint8_t* line(int row) const;
    // Copies one line of lineSize() bytes into line `row`; a row outside the picture is ignored.
    void putLine(const std::uint8_t* bytes, int row);
    // Writes the stored lines to the stream, top line first.
    void writeLinesTopDown();
    // Writes one row of the file body (`size` bytes) to the stream.
    void writeRow(const std::uint8_t* bytes, std::size_t size);
    // Counts one row of the body handed to the stream (writeRow counts its own).
    void rowWritten() { pause_.rowWritten(++rowsWritten_, file_.stream()); }
    // Releases the store and drops the file (see abandon).
    void discard();
    // Closes a picture whose body has been written and puts it in place: when the writer
    // reports a failure (`bodyWritten` false) or any write, the flush, the sync or the
    // rename failed, the temporary file is removed, the earlier file stays as it was, and
    // the run ends with "Cannot write the output file" (status -1).
    void finish(bool bodyWritten = true);
    // Drops a picture whose body was never written (a run that stops half-way): the
    // temporary file is removed, the earlier file stays as it was, the store is released.
    void abandon();

private:
    std::string path_;
    OutputFile file_;
    WritePause pause_;
    int rowsWritten_ = 0;
    std::uint8_t* image_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::size_t pixelBytes_ = 3;
};

// Swaps byte 0 and byte 2 of each of the `width` pixels of `line` (RGB <-> BGR).
void swapRedBlue(std::uint8_t* line, int width);

// Single-byte writes of little-endian fields.
void putByte(std::FILE* fp, unsigned value);
void putLE16(std::FILE* fp, std::uint64_t value);
void putLE32(std::FILE* fp, std::uint64_t value);

} // namespace korvel
