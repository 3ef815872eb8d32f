// outfile.h - the file a picture is written to, replaced only by a whole picture.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace korvel {

// A regular file, or a name not taken yet, is written under a temporary name in the same
// folder and renamed over the final name by commit(), once every byte has reached the disk:
// until then the earlier file stays as it was, and a run that fails or is interrupted
// leaves it so. A symbolic link is followed, so the picture replaces the link's target (the
// temporary file lies beside the target) and the link stays. A FIFO or a device is written
// directly: nothing can be renamed over it.
//
// The new file gets the permissions a plain create gives (0666 less the umask); replacing
// an existing file keeps its permission bits and, where allowed, its owner and group. An
// existing file we may not write to is refused, as opening it for writing would be.
//
// When the folder refuses the temporary file (no permission to add a name to it) but the
// existing file may be written, the picture is written over that file in place, as opening
// it for writing would have done: inPlace() tells the caller, who says that the write is
// not atomic. The earlier bytes stay until the picture's own reach the file; the file is cut
// to the picture's length at commit().
//
// error() keeps the system's reason (an errno value) for the first step that failed: the
// create, any write of the stream, the flush, the sync, the rename or the close.
//
// Only one picture is open at a time: the signal watcher of the program finds it through
// interruptOutput().
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { abandon(); }

    // Prepares PATH for writing. False when the picture cannot be created there (errno
    // tells why); nothing is then left behind.
    bool create(const std::string& path);
    bool isOpen() const { return fp_ != nullptr; }
    bool inPlace() const { return inPlace_; }
    // Why the folder refused the temporary file of a picture written in place (an errno value).
    int tempRefused() const { return tempRefused_; }
    // The errno value of the first failure since create(); 0 when nothing failed.
    int error() const { return error_; }
    std::FILE* stream() const { return fp_; }
    // Flushes and closes the stream; a temporary file is also synced and renamed over the
    // final name (and the folder synced). False when any step failed: the temporary file
    // is then removed and the earlier file is untouched.
    bool commit();
    // Closes the stream and removes the temporary file; the earlier file is untouched.
    void abandon();

private:
    // The stream over descriptor FD, whose writes note their failure in error_; false (FD
    // closed, errno set) when it cannot be made.
    bool openStream(int fd);
    // Opens TARGET itself for writing in place, when no temporary file can be made beside it.
    bool createInPlace(const std::string& path, const std::string& target);
    void noteError(int error) {
        if (error_ == 0) error_ = error;
    }
    static ssize_t writeToFile(void* self, const char* data, std::size_t size);
    static int closeFile(void* self);

    std::FILE* fp_ = nullptr;
    int fd_ = -1;        /**< the stream's descriptor while it is open */
    int error_ = 0;
    bool inPlace_ = false;
    int tempRefused_ = 0;
    bool discarding_ = false;   /**< the stream's bytes are dropped, not written */
    std::uint64_t written_ = 0; /**< bytes the stream has written to fd_ */
    std::string temp_;   /**< the temporary file; empty when writing directly */
    std::string target_; /**< the final file, symbolic links resolved */
};

// What became of the open picture when a terminating signal ended the run.
enum class PictureFate {
    NoPicture,  /**< no picture file was open yet */
    Kept,       /**< the temporary file was removed; the earlier file is as it was */
    NotWritten, /**< the temporary file was removed; there was no earlier file */
    Unfinished, /**< a FIFO, a device or a file in place was being written directly */
    Written,    /**< the whole picture had already been renamed into place */
};

struct Interruption {
    PictureFate fate;
    std::string name; /**< the picture's name as the run printed it; empty for NoPicture */
};

// For the signal watcher, once a terminating signal has arrived: removes the temporary file
// of the open picture and locks the output for good, so no picture can be committed
// afterwards (the caller ends the process).
Interruption interruptOutput();

// Async-signal-safe: called from the signal handler before the watcher is woken. From then
// on commit() and abandon() leave the decision to the watcher and wait for the end.
void noteTerminatingSignal() noexcept;

// Test hook, outside the normal path: when the environment variable
// KORVEL_TEST_PAUSE_WRITING names a file, a writer that has written half of its rows
// flushes them, creates that file, and waits while it exists (at most a minute).
class WritePause {
public:
    // Reads the environment for a picture of `rows` rows.
    void arm(int rows);
    // Called after each written row with the number written so far.
    void rowWritten(int count, std::FILE* fp) const {
        if (count == pauseAt_) pause(fp);
    }

private:
    void pause(std::FILE* fp) const;
    int pauseAt_ = -1;
    std::string marker_;
};

} // namespace korvel
