// import.cpp - reading a model: the choice of reader, the Open Asset Import Library's
// scene copied into plain arrays, and the node transforms.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <assimp/postprocess.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "mesh/assimp_api.h"
#include "mesh/model.h"
#include "objects/patch.h"

namespace korvel {

void meshFailure(const std::string& path, const std::string& what) {
    throw MeshError("mesh file '" + path + "' " + what);
}

// ---- Affine maps ----

Affine compose(const Affine& parent, const Affine& child) {
    if (parent.identity) return child;
    if (child.identity) return parent;
    Affine a;
    a.identity = false;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = parent.m[r][0] * child.m[0][c] + parent.m[r][1] * child.m[1][c] +
                         parent.m[r][2] * child.m[2][c];
            if (c == 3) sum = sum + parent.m[r][3];
            a.m[r][c] = sum;
        }
    }
    return a;
}

Vector applyPoint(const Affine& a, const Vector& v) {
    const auto row = [&](int r) { return a.m[r][0] * v.x + a.m[r][1] * v.y + a.m[r][2] * v.z + a.m[r][3]; };
    return {row(0), row(1), row(2)};
}

Affine normalMap(const Affine& a) {
    if (a.identity) return a;
    double in[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) in[3 * r + c] = a.m[r][c];
    double out[9];
    invertMatrix(in, out); // the inverse, transposed
    Affine n;
    n.identity = false;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) n.m[r][c] = out[3 * r + c];
        n.m[r][3] = 0.0;
    }
    return n;
}

namespace {

// ---- The library's scene ----

Affine widen(const aiMatrix4x4& t) {
    Affine a;
    const float rows[3][4] = {{t.a1, t.a2, t.a3, t.a4}, {t.b1, t.b2, t.b3, t.b4}, {t.c1, t.c2, t.c3, t.c4}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            a.m[r][c] = static_cast<double>(rows[r][c]);
            if (a.m[r][c] != (r == c ? 1.0 : 0.0)) a.identity = false;
        }
    }
    return a;
}

Vector widen(const aiVector3D& v) {
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

// The imported scene, released however reading ends.
class Imported {
public:
    Imported(const AssimpApi& api, const std::string& path) : api_(api) {
        aiPropertyStore* store = api.createPropertyStore();
        // A file with bones and no mesh is not turned into a mesh of the skeleton.
        api.setPropertyInteger(store, AI_CONFIG_IMPORT_NO_SKELETON_MESHES, 1);
        // Validation runs first: the readers leave faults of a broken file (a face naming a
        // vertex that is not there) for it to find, and triangulating such a face crashes.
        scene_ = api.importFile(path.c_str(), aiProcess_ValidateDataStructure | aiProcess_Triangulate, nullptr, store);
        api.releasePropertyStore(store);
        if (!scene_) {
            const char* reason = api.errorString();
            meshFailure(path, std::string("cannot be read: ") + (reason && *reason ? reason : "unknown format"));
        }
    }
    ~Imported() { api_.releaseImport(scene_); }
    Imported(const Imported&) = delete;
    Imported& operator=(const Imported&) = delete;

    const aiScene& scene() const { return *scene_; }

private:
    const AssimpApi& api_;
    const aiScene* scene_ = nullptr;
};

// STL facet normals belong to the faces, not to the vertices the library copies them to.
bool isStl(const aiScene& scene) {
    const aiMetadata* meta = scene.mMetaData;
    if (!meta) return false;
    for (unsigned i = 0; i < meta->mNumProperties; ++i) {
        if (std::strcmp(meta->mKeys[i].C_Str(), "SourceAsset_Format") != 0) continue;
        if (meta->mValues[i].mType != AI_AISTRING || !meta->mValues[i].mData) return false;
        const char* format = static_cast<const aiString*>(meta->mValues[i].mData)->C_Str();
        return std::strstr(format, "(STL)") != nullptr;
    }
    return false;
}

ModelMesh copyMesh(const aiMesh& in, bool withNormals, const std::string& path) {
    ModelMesh out;
    out.positions.reserve(in.mNumVertices);
    for (unsigned i = 0; i < in.mNumVertices; ++i) out.positions.push_back(widen(in.mVertices[i]));
    if (withNormals && in.mNormals) {
        out.normals.reserve(in.mNumVertices);
        for (unsigned i = 0; i < in.mNumVertices; ++i) out.normals.push_back(widen(in.mNormals[i]));
    }
    std::size_t triangles = 0;
    for (unsigned f = 0; f < in.mNumFaces; ++f) triangles += in.mFaces[f].mNumIndices == 3;
    out.triangles.reserve(3 * triangles);
    for (unsigned f = 0; f < in.mNumFaces; ++f) {
        const aiFace& face = in.mFaces[f];
        if (face.mNumIndices != 3 || !face.mIndices) continue; // points and lines
        for (int k = 0; k < 3; ++k) {
            if (face.mIndices[k] >= in.mNumVertices) meshFailure(path, "has a face that names a vertex it does not have");
            out.triangles.push_back(face.mIndices[k]);
        }
    }
    return out;
}

// Why a file that is there is no model file; null for a regular file.
const char* notAModel(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a FIFO (named pipe), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

// Only a regular file is a model: opening a FIFO would wait for a writer for ever, and a
// device could feed the readers without end. The type is looked at before the file is
// opened (opening some devices does something), and again on what was opened, in case the
// name changed hands in between.
void checkOpenable(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) meshFailure(path, std::string("cannot be opened: ") + std::strerror(errno));
    if (const char* why = notAModel(info.st_mode)) meshFailure(path, std::string("cannot be opened: ") + why);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) meshFailure(path, std::string("cannot be opened: ") + std::strerror(errno));
    const bool same = fstat(fd, &info) == 0;
    const int error = errno;
    close(fd);
    if (!same) meshFailure(path, std::string("cannot be opened: ") + std::strerror(error));
    if (const char* why = notAModel(info.st_mode)) meshFailure(path, std::string("cannot be opened: ") + why);
}

// A binary glTF file whose first chunk runs past the end of the file is broken whatever else
// it holds; the library would first take as much memory as the chunk announces (two gigabytes
// for a file of 22 bytes). Refused here, before the library sees it.
void checkGlbChunk(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return; // the readers report it
    unsigned char head[20];
    struct stat info;
    const bool read = fstat(fd, &info) == 0 && ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
    close(fd);
    if (!read || std::memcmp(head, "glTF", 4) != 0) return;
    const auto word = [&](int at) {
        return static_cast<std::uint64_t>(head[at]) | static_cast<std::uint64_t>(head[at + 1]) << 8 |
               static_cast<std::uint64_t>(head[at + 2]) << 16 | static_cast<std::uint64_t>(head[at + 3]) << 24;
    };
    // Version 1 and 2 alike: the header is followed by a length at byte 12 of what comes next,
    // which starts at byte 20.
    const std::uint64_t chunk = word(12);
    const std::uint64_t after = static_cast<std::uint64_t>(info.st_size) - sizeof head;
    if ((word(4) == 1 || word(4) == 2) && chunk > after)
        meshFailure(path, "cannot be read: its first GLB chunk announces " + std::to_string(chunk) +
                              " bytes, and only " + std::to_string(after) + " follow");
}

// Reads the file with the library in this process.
Model importHere(const std::string& path) {
    const char* why = nullptr;
    const AssimpApi* api = assimpApi(&why);
    if (!api) meshFailure(path, std::string("cannot be read: ") + why);
    const Imported imported(*api, path);
    const aiScene& scene = imported.scene();
    const bool normals = !isStl(scene);

    Model model;
    constexpr std::size_t kNotCopied = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> copied(scene.mNumMeshes, kNotCopied);
    struct Pending {
        const aiNode* node;
        Affine above;
    };
    std::vector<Pending> stack;
    if (scene.mRootNode) stack.push_back(Pending{scene.mRootNode, Affine{}});
    while (!stack.empty()) {
        const Pending pending = stack.back();
        stack.pop_back();
        const aiNode& node = *pending.node;
        const Affine here = compose(pending.above, widen(node.mTransformation));
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            const unsigned index = node.mMeshes[i];
            if (index >= scene.mNumMeshes || !scene.mMeshes[index]) meshFailure(path, "names a mesh it does not hold");
            if (copied[index] == kNotCopied) {
                copied[index] = model.meshes.size();
                model.meshes.push_back(copyMesh(*scene.mMeshes[index], normals, path));
            }
            model.instances.push_back(ModelInstance{copied[index], here});
        }
        for (unsigned i = node.mNumChildren; i-- > 0;) // so the first child comes off the stack first
            if (node.mChildren[i]) stack.push_back(Pending{node.mChildren[i], here});
    }
    return model;
}

// ---- The library in a child process ----
//
// The library can crash or loop for ever on a broken file (seen: a double free on a PLY header
// with two vertex elements, four billion turns of a loop on a vertex count of 4294967295), take
// gigabytes for a file of twenty bytes that announces a billion vertices, or wait for ever on a
// buffer file that is a FIFO. It therefore reads the file in a child process, which sends the
// plain arrays back through a pipe. The child runs under a limit of processor time and of
// address space; the parent stops it when it outlives the same time on the clock or its
// memory grows past the limit. A child that dies or is stopped is a read fault like any other.

#if defined(__SANITIZE_ADDRESS__)
#define KORVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_ADDRESS_SANITIZER 1
#endif
#endif

constexpr const char* kMemoryVariable = "KORVEL_MODEL_MEMORY";
constexpr const char* kSecondsVariable = "KORVEL_MODEL_SECONDS";

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// What the reading process may use: bytes of memory and seconds of processor and clock
// time; 0 for no limit.
struct ReadingLimits {
    std::uint64_t memory = 0;
    std::uint64_t seconds = 0;
};

// "4096", "4096M", "4G", "512k": a size in MiB unless a suffix says otherwise (powers of
// 1024); "unlimited". False for anything else.
bool parseMemory(const char* text, std::uint64_t& bytes) {
    if (std::strcmp(text, "unlimited") == 0) {
        bytes = 0;
        return true;
    }
    std::uint64_t value = 0;
    const char* at = text;
    if (*at < '0' || *at > '9') return false;
    for (; *at >= '0' && *at <= '9'; ++at) {
        if (value > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return false;
        value = value * 10 + static_cast<std::uint64_t>(*at - '0');
    }
    std::uint64_t unit = kMiB;
    switch (*at) {
    case '\0': break;
    case 'k': case 'K': unit = std::uint64_t{1} << 10; ++at; break;
    case 'm': case 'M': unit = kMiB; ++at; break;
    case 'g': case 'G': unit = std::uint64_t{1} << 30; ++at; break;
    case 't': case 'T': unit = std::uint64_t{1} << 40; ++at; break;
    default: return false;
    }
    if (*at != '\0' || value == 0 || value > std::numeric_limits<std::uint64_t>::max() / unit) return false;
    bytes = value * unit;
    return true;
}

// A whole number of seconds from 1 on, or "unlimited".
bool parseSeconds(const char* text, std::uint64_t& seconds) {
    if (std::strcmp(text, "unlimited") == 0) {
        seconds = 0;
        return true;
    }
    std::uint64_t value = 0;
    const char* at = text;
    if (*at < '0' || *at > '9') return false;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + static_cast<std::uint64_t>(*at - '0');
        if (value > 100000000) return false; // three years: beyond any use
    }
    if (*at != '\0' || value == 0) return false;
    seconds = value;
    return true;
}

// The defaults: the smaller of 4 GiB and half the machine's memory; 60 seconds.
ReadingLimits defaultLimits() {
    ReadingLimits limits;
    limits.memory = std::uint64_t{4} << 30;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        const std::uint64_t half = static_cast<std::uint64_t>(pages) / 2 * static_cast<std::uint64_t>(pageSize);
        if (half < limits.memory) limits.memory = half;
    }
    limits.seconds = 60;
    return limits;
}

// The limits the environment sets. A value that is not one is a fault of the read, named
// in `fault` (the defaults are returned).
ReadingLimits readingLimits(std::string* fault) {
    ReadingLimits limits = defaultLimits();
    if (const char* text = std::getenv(kMemoryVariable); text && *text && !parseMemory(text, limits.memory)) {
        limits.memory = defaultLimits().memory;
        if (fault) *fault = std::string(kMemoryVariable) + " is '" + text + "', not a size such as 512M or 8G";
    }
    if (const char* text = std::getenv(kSecondsVariable); text && *text && !parseSeconds(text, limits.seconds)) {
        limits.seconds = defaultLimits().seconds;
        if (fault) *fault = std::string(kSecondsVariable) + " is '" + text + "', not a whole number of seconds";
    }
    return limits;
}

// "4096 MiB", "1.5 MiB": to a tenth.
std::string mebibytes(std::uint64_t bytes) {
    char text[48];
    const unsigned long long whole = bytes / kMiB;
    const unsigned tenths = static_cast<unsigned>(bytes % kMiB * 10 / kMiB);
    if (tenths != 0)
        std::snprintf(text, sizeof text, "%llu.%u MiB", whole, tenths);
    else
        std::snprintf(text, sizeof text, "%llu MiB", whole);
    return text;
}

// The parent's side of the watch over the child: the clock time it may still take, its
// resident memory, and which limit stopped it.
class Watch {
public:
    enum class Stop { None, Clock, Memory };

    Watch(pid_t pid, const ReadingLimits& limits)
        : pid_(pid), limits_(limits), deadline_(Clock::now() + std::chrono::seconds(limits.seconds)) {}

    // Milliseconds to wait for the child before looking at it again.
    int pollMilliseconds() const {
        if (limits_.seconds == 0) return kLookEvery;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, kLookEvery));
    }

    // False, the child killed, once it is past a limit.
    bool withinLimits() {
        if (stop_ != Stop::None) return false;
        const Clock::time_point now = Clock::now();
        if (limits_.seconds != 0 && now >= deadline_) return stopBy(Stop::Clock);
        // The address-space limit of the child stops its allocations; the resident memory is
        // watched as well, for a child that cannot have that limit (see serveImport).
        if (limits_.memory != 0 && now >= nextLook_) {
            nextLook_ = now + std::chrono::milliseconds(kLookEvery);
            if (residentBytes() > limits_.memory) return stopBy(Stop::Memory);
        }
        return true;
    }

    Stop stop() const { return stop_; }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int kLookEvery = 50;

    bool stopBy(Stop why) {
        stop_ = why;
        kill(pid_, SIGKILL);
        return false;
    }

    std::uint64_t residentBytes() const {
        char name[64];
        std::snprintf(name, sizeof name, "/proc/%d/statm", static_cast<int>(pid_));
        const int fd = open(name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        char text[128];
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        close(fd);
        if (n <= 0) return 0;
        text[n] = '\0';
        unsigned long long size = 0, resident = 0;
        if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
        return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    }

    pid_t pid_;
    ReadingLimits limits_;
    Clock::time_point deadline_;
    Clock::time_point nextLook_{};
    Stop stop_ = Stop::None;
};

class Pipe {
public:
    explicit Pipe(int fd, Watch* watch = nullptr) : fd_(fd), watch_(watch) {}

    bool write(const void* data, std::size_t size) {
        const char* at = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd_, at, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // With a watch, waits for the bytes only while the child is within its limits.
    bool read(void* data, std::size_t size) {
        char* at = static_cast<char*>(data);
        while (size > 0) {
            if (watch_ && !ready()) return false;
            const ssize_t n = ::read(fd_, at, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    template <class T>
    bool writeArray(const std::vector<T>& values) {
        const std::uint64_t count = values.size();
        return write(&count, sizeof count) && write(values.data(), values.size() * sizeof(T));
    }
    template <class T>
    bool readArray(std::vector<T>& values) {
        std::uint64_t count = 0;
        if (!read(&count, sizeof count)) return false;
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
        values.resize(count);
        return read(values.data(), values.size() * sizeof(T));
    }

private:
    // True once there is something to read (or the end); false when the watch stopped the child.
    bool ready() {
        for (;;) {
            if (!watch_->withinLimits()) return false;
            pollfd wait{fd_, POLLIN, 0};
            const int n = poll(&wait, 1, watch_->pollMilliseconds());
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) return true; // the read says what is wrong
        }
    }

    int fd_;
    Watch* watch_;
};

// What the child sends: a model, or the fault, after any number of notes that an allocation
// failed (the limit of address space was reached).
enum : std::uint8_t { kModelFollows = 0, kFaultFollows = 1, kMemoryRanOut = 2 };

// Started fresh, the reading process finds its end of the pipe here, and this second argument.
constexpr int kChildPipe = 3;
constexpr const char* kChildFlag = "--mesh-reading-process";

// An executable of this program that runs runImportChild; empty: fork instead.
std::string importExecutable;

// The reading process that runs now (0: none), for stopModelReading.
std::atomic<pid_t> currentReader{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read by the signal watcher");

// In the reading process: its end of the pipe, and whether the memory note was sent.
int noteFd = -1;
bool memoryNoted = false;

using NewHandlerSetter = std::new_handler (*)(std::new_handler);
// The library's C++ runtime's std::set_new_handler, when it is not this program's own (korvel
// links its runtime in, the library uses the shared one).
NewHandlerSetter sharedSetNewHandler = nullptr;

// The first allocation that fails tells the parent at once: what the library makes of it
// afterwards (a fault, a crash) is then reported as the memory limit it is. The handler then
// takes itself away, so the allocation that called it fails as it would have without it.
void onAllocationFailure() {
    if (!memoryNoted && noteFd >= 0) {
        memoryNoted = true;
        const std::uint8_t tag = kMemoryRanOut;
        (void)!::write(noteFd, &tag, 1);
    }
    std::set_new_handler(nullptr);
    if (sharedSetNewHandler) sharedSetNewHandler(nullptr);
}

void noteFailedAllocations(int fd) {
    noteFd = fd;
    std::set_new_handler(onAllocationFailure);
    // Loaded with the library (loading it first changes nothing: it is kept for the read).
    (void)assimpApi(nullptr);
    if (void* runtime = dlopen("libstdc++.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
        sharedSetNewHandler = reinterpret_cast<NewHandlerSetter>(dlsym(runtime, "_ZSt15set_new_handlerPFvvE"));
        if (sharedSetNewHandler) sharedSetNewHandler(onAllocationFailure);
    }
}

// Reads the model and sends it, or the fault, through FD: the reading process's whole life.
// Its standard output and error are /dev/null: whatever the library or the C library prints
// when it fails (glibc's "free(): invalid pointer") stays out of korvel's output, and the
// fault comes back as a message.
[[noreturn]] void serveImport(const std::string& path, int fd, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL); // korvel stopped: the reading stops too
    if (getppid() != parent) _exit(1); // it stopped before the line above
    const ReadingLimits limits = readingLimits(nullptr);
    if (limits.seconds != 0) {
        const struct rlimit cpu{static_cast<rlim_t>(limits.seconds), static_cast<rlim_t>(limits.seconds + 5)};
        setrlimit(RLIMIT_CPU, &cpu);
    }
#ifndef KORVEL_ADDRESS_SANITIZER
    // (The address sanitizer reserves terabytes of address space at start-up: under it only
    // the parent's watch over the resident memory applies.)
    if (limits.memory != 0) {
        const struct rlimit memory{static_cast<rlim_t>(limits.memory), static_cast<rlim_t>(limits.memory)};
        setrlimit(RLIMIT_AS, &memory);
    }
#endif
    noteFailedAllocations(fd);
    Pipe out(fd);
    std::string fault;
    try {
        const Model model = importHere(path);
        const std::uint8_t tag = kModelFollows;
        const std::uint64_t meshes = model.meshes.size();
        bool sent = out.write(&tag, 1) && out.write(&meshes, sizeof meshes);
        for (const ModelMesh& mesh : model.meshes)
            sent = sent && out.writeArray(mesh.positions) && out.writeArray(mesh.normals) &&
                   out.writeArray(mesh.triangles);
        sent = sent && out.writeArray(model.instances);
        _exit(sent ? 0 : 1);
    } catch (const MeshError& error) {
        fault = error.what();
    } catch (const std::bad_alloc&) {
        fault = "mesh file '" + path + "' cannot be read: memory ran out";
    } catch (...) {
        fault = "mesh file '" + path + "' cannot be read: unexpected failure";
    }
    const std::uint8_t tag = kFaultFollows;
    const std::uint64_t length = fault.size();
    const bool sent = out.write(&tag, 1) && out.write(&length, sizeof length) && out.write(fault.data(), fault.size());
    _exit(sent ? 0 : 1);
}

[[noreturn]] void serveInForkedChild(const std::string& path, int fd, pid_t parent) {
    // The parent's signal handlers are not this process's: a signal ends it as it would end
    // a fresh start (one that is ignored stays ignored).
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current{};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN ||
            current.sa_handler == SIG_DFL)
            continue;
        struct sigaction plain{};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        sigaction(signal, &plain, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    serveImport(path, fd, parent);
}

// Starts importExecutable as the reading process, its end of the pipe WRITING; the process
// number, or -1 with errno set.
pid_t spawnReader(const std::string& path, int writing, pid_t parent) {
    posix_spawn_file_actions_t actions;
    if ((errno = posix_spawn_file_actions_init(&actions)) != 0) return -1;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Copied onto the agreed number, the end loses its close-on-exec flag (WRITING is never
    // that number: see importModel).
    posix_spawn_file_actions_adddup2(&actions, writing, kChildPipe);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const std::string parentText = std::to_string(parent);
    // posix_spawn takes the C type of argv but leaves the texts as they are.
    char* const arguments[] = {const_cast<char*>(importExecutable.c_str()), const_cast<char*>(kChildFlag),
                               const_cast<char*>(path.c_str()), const_cast<char*>(parentText.c_str()), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, importExecutable.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        errno = failed;
        return -1;
    }
    return pid;
}

// The child, killed and reaped if reading ends early.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) { currentReader.store(pid); }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait(nullptr);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for the child's end, with a watch only while it keeps within its limits; its
    // wait status.
    int wait(Watch* watch) {
        siginfo_t info{};
        // Ended but not reaped, its number cannot be taken by another process while the
        // signal watcher may still send it a signal.
        for (;;) {
            info.si_pid = 0;
            const int options = WEXITED | WNOWAIT | (watch ? WNOHANG : 0);
            if (waitid(P_PID, static_cast<id_t>(pid_), &info, options) == 0) {
                if (info.si_pid != 0) break;
                if (!watch->withinLimits()) watch = nullptr; // killed: its end comes at once
                else poll(nullptr, 0, watch->pollMilliseconds());
            } else if (errno != EINTR) {
                break;
            }
        }
        currentReader.store(0);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void closeNow() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    void reset(int fd) {
        closeNow();
        fd_ = fd;
    }

private:
    int fd_;
};

} // namespace

Model importModel(const std::string& path) {
    std::string limitFault;
    const ReadingLimits limits = readingLimits(&limitFault);
    if (!limitFault.empty()) meshFailure(path, "cannot be read: " + limitFault);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) meshFailure(path, std::string("cannot be read: ") + std::strerror(errno));
    Descriptor reading(fds[0]);
    Descriptor writing(fds[1]);
    if (writing.get() == kChildPipe) {
        // Moved off the number the reading process expects its end on.
        const int moved = fcntl(writing.get(), F_DUPFD_CLOEXEC, kChildPipe + 1);
        if (moved < 0) meshFailure(path, std::string("cannot be read: ") + std::strerror(errno));
        writing.closeNow();
        writing.reset(moved);
    }
    const pid_t parent = getpid();
    pid_t pid = importExecutable.empty() ? -1 : spawnReader(path, writing.get(), parent);
    if (pid < 0) {
        std::fflush(nullptr); // nothing buffered before the fork is written twice
        pid = fork();
        if (pid < 0) meshFailure(path, std::string("cannot be read: ") + std::strerror(errno));
        if (pid == 0) {
            close(reading.get());
            serveInForkedChild(path, writing.get(), parent);
        }
    }
    Child child(pid);
    writing.closeNow(); // the child holds the only writing end: its end is the pipe's end

    Watch watch(pid, limits);
    Pipe in(reading.get(), &watch);
    Model model;
    std::uint8_t tag = 0;
    bool complete = in.read(&tag, 1);
    bool memoryRanOut = false;
    while (complete && tag == kMemoryRanOut) {
        memoryRanOut = true;
        complete = in.read(&tag, 1);
    }
    std::string fault;
    if (complete && tag == kFaultFollows) {
        std::uint64_t length = 0;
        if (in.read(&length, sizeof length) && length < 65536) {
            fault.resize(length);
            if (!in.read(fault.data(), fault.size())) fault.clear();
        }
        complete = false;
    } else if (complete && tag == kModelFollows) {
        std::uint64_t meshes = 0;
        complete = in.read(&meshes, sizeof meshes) && meshes < (std::uint64_t{1} << 32);
        if (complete) model.meshes.resize(meshes);
        for (ModelMesh& mesh : model.meshes)
            complete = complete && in.readArray(mesh.positions) && in.readArray(mesh.normals) &&
                       in.readArray(mesh.triangles);
        complete = complete && in.readArray(model.instances);
    } else {
        complete = false;
    }
    reading.closeNow(); // a child still writing ends on the closed pipe
    const int status = child.wait(&watch);
    if (complete && WIFEXITED(status) && WEXITSTATUS(status) == 0) return model;

    const std::string stopped = "cannot be read: the Open Asset Import Library ";
    if (watch.stop() == Watch::Stop::Clock)
        meshFailure(path, stopped + "was stopped after " + std::to_string(limits.seconds) +
                              " seconds of elapsed time (" + kSecondsVariable + " sets the limit)");
    if (watch.stop() == Watch::Stop::Memory || memoryRanOut)
        meshFailure(path, stopped + "needed more than its " + mebibytes(limits.memory) + " of memory (" +
                              kMemoryVariable + " sets the limit)");
    if (!fault.empty()) throw MeshError(fault);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        meshFailure(path, stopped + "was stopped after " + std::to_string(limits.seconds) +
                              " seconds of processor time (" + kSecondsVariable + " sets the limit)");
    if (WIFSIGNALED(status))
        meshFailure(path, stopped + "failed on it (" + strsignal(WTERMSIG(status)) + ")");
    meshFailure(path, stopped + "stopped without an answer");
}

void stopModelReading() noexcept {
    const pid_t pid = currentReader.load();
    if (pid > 0) kill(pid, SIGKILL);
}

void startImportsFrom(const char* executable) { importExecutable = executable ? executable : ""; }

bool isImportChild(int argc, char** argv) { return argc == 4 && std::strcmp(argv[1], kChildFlag) == 0; }

void runImportChild(char** argv) {
    char* end = nullptr;
    const long parent = std::strtol(argv[3], &end, 10);
    if (*end != '\0' || parent <= 0 || getppid() != parent) {
        // Started by hand: the real reading process's standard error goes nowhere.
        std::fputs("korvel: --mesh-reading-process is started by korvel itself to read mesh files\n", stderr);
        _exit(2);
    }
    serveImport(argv[2], kChildPipe, static_cast<pid_t>(parent));
}

Model readModel(const std::string& path) {
    checkOpenable(path);
    Model model;
    if (readBinaryPly(path, model)) return model;
    checkGlbChunk(path);
    return importModel(path);
}

} // namespace korvel
