// outfile.cpp - writing a picture under a temporary name and renaming it into place.
#include "output/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace korvel {

namespace {

// What the signal watcher needs to know about the open picture. Guarded by `lock`; the
// watcher takes the lock and never gives it back, so whatever the run was doing with the
// file stops where it is.
struct Registry {
    std::mutex lock;
    bool open = false;    /**< a picture file is open */
    bool direct = false;  /**< ... and is a FIFO, a device or a file in place written directly */
    bool inPlace = false; /**< ... the earlier file itself, written over in place */
    std::string target;   /**< the file written in place */
    timespec changed{};   /**< its time of change when it was opened */
    off_t size = 0;       /**< and its length then */
    bool existed = false; /**< the final name held a file when the picture was opened */
    bool written = false; /**< the last picture was renamed into place */
    std::string name;     /**< the name the run printed */
    std::string temp;     /**< the temporary file while open and not direct */
};

// Never destroyed: the watcher may still reach it while the process exits.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

std::atomic<bool> signalNoted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores into it");

// Once a terminating signal has arrived the watcher decides what happens to the picture and
// ends the process; the run waits for that.
[[noreturn]] void waitForTheEnd() {
    for (;;) ::pause();
}

// The registry locked, unless a terminating signal has come: then the watcher is removing
// the temporary file and ending the process, and this thread waits for that.
std::unique_lock<std::mutex> lockUnlessEnding(Registry& shared) {
    std::unique_lock<std::mutex> guard(shared.lock);
    if (signalNoted.load()) {
        guard.unlock();
        waitForTheEnd();
    }
    return guard;
}

// The picture file is closed: there is nothing left for an interrupt to remove.
void closeEntry(Registry& shared, bool written) {
    shared.open = false;
    shared.inPlace = false;
    shared.written = written;
    shared.temp.clear();
}

constexpr int kMaxLinks = 40; // as the kernel's own limit on links followed in one lookup

// Follows symbolic links from PATH to the name they end at, which need not exist yet (a
// dangling link names the file to create). False, with errno set, for a loop or an
// unreadable link.
bool followLinks(std::string path, std::string& target) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = std::move(path);
            return true;
        }
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t length = readlink(path.c_str(), link.data(), link.size());
            if (length < 0) return false;
            if (static_cast<std::size_t>(length) < link.size()) {
                link.resize(static_cast<std::size_t>(length));
                break;
            }
            link.resize(link.size() * 2); // the link grew since lstat
        }
        // A relative link is read from the link's own folder.
        const std::size_t slash = path.rfind('/');
        if (!link.empty() && link[0] != '/' && slash != std::string::npos) link = path.substr(0, slash + 1) + link;
        path = std::move(link);
    }
    errno = ELOOP;
    return false;
}

// Ten letters and digits that differ between processes and between calls.
std::string uniqueSuffix() {
    static std::atomic<std::uint64_t> calls{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t x = static_cast<std::uint64_t>(getpid()) << 40 ^ static_cast<std::uint64_t>(now.tv_sec) << 20 ^
                      static_cast<std::uint64_t>(now.tv_nsec) ^ ++calls * 0x9E3779B97F4A7C15u;
    // splitmix64's finaliser spreads every input bit over the output.
    x = (x ^ x >> 30) * 0xBF58476D1CE4E5B9u;
    x = (x ^ x >> 27) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(10, ' ');
    for (char& c : suffix) {
        c = kDigits[x % 36];
        x /= 36;
    }
    return suffix;
}

// Creates a new, empty file beside TARGET with a name no other file has: ".NAME.SUFFIX.part".
// Returns its descriptor, or -1 with errno set.
int createBeside(const std::string& target, std::string& temp) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // ".", "-", ten letters and ".part" must still fit in a file name of 255 bytes.
    if (base.size() > 238) base.resize(238);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder + "." + base + "-" + uniqueSuffix() + ".part";
        // 0666: the umask takes off what a plain create would.
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    temp.clear();
    return -1;
}

// Makes a rename in the folder of PATH durable; a folder that cannot be synced is left as it is.
void syncFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

} // namespace

bool OutputFile::openStream(int fd) {
    fd_ = fd;
    written_ = 0;
    discarding_ = false;
    const cookie_io_functions_t functions{nullptr, writeToFile, nullptr, closeFile};
    fp_ = fopencookie(this, "wb", functions);
    if (fp_) return true;
    const int why = errno;
    close(fd);
    fd_ = -1;
    errno = why;
    return false;
}

ssize_t OutputFile::writeToFile(void* self, const char* data, std::size_t size) {
    OutputFile& file = *static_cast<OutputFile*>(self);
    if (file.discarding_) return static_cast<ssize_t>(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(file.fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            file.noteError(n < 0 ? errno : EIO);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    file.written_ += static_cast<std::uint64_t>(done);
    return static_cast<ssize_t>(done);
}

int OutputFile::closeFile(void* self) {
    OutputFile& file = *static_cast<OutputFile*>(self);
    const int closed = ::close(file.fd_);
    file.fd_ = -1;
    // After EINTR the descriptor is closed all the same on Linux.
    if (closed != 0 && errno != EINTR) {
        file.noteError(errno);
        return -1;
    }
    return 0;
}

bool OutputFile::create(const std::string& path) {
    abandon();
    error_ = 0;
    inPlace_ = false;
    tempRefused_ = 0;
    // Every failure below leaves errno set; error() keeps it.
    const auto refuse = [this] {
        const int why = errno;
        noteError(why);
        errno = why;
        return false;
    };
    std::string target;
    if (!followLinks(path, target)) return refuse();
    struct stat info;
    const bool exists = stat(target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return refuse(); // a folder on the way that is a file, ...
    Registry& shared = registry();

    if (exists && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return refuse();
    }
    if (exists && !S_ISREG(info.st_mode)) {
        // A FIFO or device takes the bytes as they come. Opening a FIFO waits for a reader,
        // so it is not done under the lock.
        const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 || !openStream(fd)) return refuse();
        const std::lock_guard<std::mutex> guard(shared.lock);
        shared.open = true;
        shared.direct = true;
        shared.inPlace = false;
        shared.existed = false;
        shared.written = false;
        shared.name = path;
        shared.temp.clear();
        return true;
    }
    // Renaming would replace a file that opening for writing would refuse.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return refuse();

    int fd = -1;
    {
        // The temporary file is created and registered in one step: the watcher sees either
        // no file or a file it can remove.
        const std::lock_guard<std::mutex> guard(shared.lock);
        fd = createBeside(target, temp_);
        if (fd < 0 && !(exists && (errno == EACCES || errno == EPERM))) return refuse();
        if (fd >= 0) {
            shared.open = true;
            shared.direct = false;
            shared.inPlace = false;
            shared.existed = exists;
            shared.written = false;
            shared.name = path;
            shared.temp = temp_;
        }
    }
    if (fd < 0) {
        tempRefused_ = errno;
        return createInPlace(path, target);
    }
    target_ = target;
    if (exists) {
        // What overwriting the file in place would have kept: owner, group, permission bits.
        // Only what the caller may set is carried over.
        if (info.st_uid != geteuid() || info.st_gid != getegid()) {
            if (fchown(fd, info.st_uid, info.st_gid) != 0) (void)fchown(fd, static_cast<uid_t>(-1), info.st_gid);
        }
        (void)fchmod(fd, info.st_mode & 0777);
    }
    if (!openStream(fd)) {
        const int why = errno;
        abandon();
        errno = why;
        return refuse();
    }
    return true;
}

bool OutputFile::createInPlace(const std::string& path, const std::string& target) {
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !openStream(fd)) {
        const int why = errno;
        if (fd >= 0 && !fp_) close(fd);
        noteError(why);
        errno = why;
        return false;
    }
    inPlace_ = true;
    target_ = target;
    const std::lock_guard<std::mutex> guard(registry().lock);
    Registry& shared = registry();
    shared.open = true;
    shared.direct = true;
    shared.inPlace = true;
    shared.target = target;
    shared.changed = info.st_mtim;
    shared.size = info.st_size;
    shared.existed = true;
    shared.written = false;
    shared.name = path;
    shared.temp.clear();
    return true;
}

bool OutputFile::commit() {
    if (!fp_) return false;
    bool written = std::fflush(fp_) == 0 && !std::ferror(fp_);
    if (!written) noteError(EIO); // a failed write has noted its own reason first
    // A file written in place ends where the picture does.
    if (written && inPlace_ && ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
        noteError(errno);
        written = false;
    }
    // The bytes reach the disk before the name does: a crash after the rename cannot leave
    // an empty or partial file under the final name.
    if (written && (!temp_.empty() || inPlace_) && fsync(fd_) != 0) {
        noteError(errno);
        written = false;
    }
    written = std::fclose(fp_) == 0 && written;
    fp_ = nullptr;

    Registry& shared = registry();
    std::unique_lock<std::mutex> guard = lockUnlessEnding(shared);
    if (!temp_.empty()) {
        if (written && std::rename(temp_.c_str(), target_.c_str()) != 0) {
            noteError(errno);
            written = false;
        }
        if (!written) unlink(temp_.c_str());
    }
    closeEntry(shared, written);
    guard.unlock();

    if (written && !temp_.empty()) syncFolder(target_);
    temp_.clear();
    target_.clear();
    return written;
}

void OutputFile::abandon() {
    if (!fp_ && temp_.empty()) return;
    // Bytes still buffered for a file written in place would only damage the earlier picture
    // further: they are dropped.
    discarding_ = inPlace_;
    if (fp_) std::fclose(fp_);
    fp_ = nullptr;
    inPlace_ = false;
    Registry& shared = registry();
    std::unique_lock<std::mutex> guard = lockUnlessEnding(shared);
    if (!temp_.empty()) unlink(temp_.c_str());
    closeEntry(shared, false);
    guard.unlock();
    temp_.clear();
    target_.clear();
}

Interruption interruptOutput() {
    Registry& shared = registry();
    shared.lock.lock(); // kept: nothing is renamed into place after this
    if (shared.open && !shared.direct) {
        unlink(shared.temp.c_str());
        return {shared.existed ? PictureFate::Kept : PictureFate::NotWritten, shared.name};
    }
    if (shared.open && shared.inPlace) {
        // Written in place: the earlier picture is whole while none of the new bytes reached it.
        struct stat info;
        const bool untouched = stat(shared.target.c_str(), &info) == 0 && info.st_size == shared.size &&
                               info.st_mtim.tv_sec == shared.changed.tv_sec &&
                               info.st_mtim.tv_nsec == shared.changed.tv_nsec;
        return {untouched ? PictureFate::Kept : PictureFate::Unfinished, shared.name};
    }
    if (shared.open) return {PictureFate::Unfinished, shared.name};
    if (shared.written) return {PictureFate::Written, shared.name};
    return {PictureFate::NoPicture, std::string()};
}

void noteTerminatingSignal() noexcept { signalNoted.store(true); }

void WritePause::arm(int rows) {
    const char* marker = std::getenv("KORVEL_TEST_PAUSE_WRITING");
    if (!marker || !*marker || rows <= 0) {
        pauseAt_ = -1;
        return;
    }
    marker_ = marker;
    pauseAt_ = rows > 1 ? rows / 2 : 1;
}

void WritePause::pause(std::FILE* fp) const {
    std::fflush(fp);
    const int fd = open(marker_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    const timespec tick{0, 10 * 1000 * 1000};
    for (int waited = 0; waited < 6000 && access(marker_.c_str(), F_OK) == 0; ++waited) nanosleep(&tick, nullptr);
}

} // namespace korvel
