// import.cpp - reading a model: the choice of reader, the Open Asset Import Library's
// scene copied into plain arrays, and the node transforms.
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <assimp/postprocess.h>

#include <cerrno>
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

void checkOpenable(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) meshFailure(path, std::string("cannot be opened: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) meshFailure(path, "cannot be opened: it is a folder");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) meshFailure(path, std::string("cannot be opened: ") + std::strerror(errno));
    std::fclose(file);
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
// with two vertex elements, four billion turns of a loop on a vertex count of 4294967295). It
// therefore reads the file in a child process, which sends the plain arrays back through a
// pipe; a child that dies or runs out of time is a read fault like any other.

// Processor time the library may spend on one file.
constexpr rlim_t kImportSeconds = 60;

class Pipe {
public:
    explicit Pipe(int fd) : fd_(fd) {}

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
    bool read(void* data, std::size_t size) {
        char* at = static_cast<char*>(data);
        while (size > 0) {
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
        values.resize(count);
        return read(values.data(), values.size() * sizeof(T));
    }

private:
    int fd_;
};

// What the child sends first.
enum : std::uint8_t { kModelFollows = 0, kFaultFollows = 1 };

// Started fresh, the reading process finds its end of the pipe here, and this second argument.
constexpr int kChildPipe = 3;
constexpr const char* kChildFlag = "--mesh-reading-process";

// An executable of this program that runs runImportChild; empty: fork instead.
std::string importExecutable;

// Reads the model and sends it, or the fault, through FD: the reading process's whole life.
// Its standard output and error are /dev/null: whatever the library or the C library prints
// when it fails (glibc's "free(): invalid pointer") stays out of korvel's output, and the
// fault comes back as a message.
[[noreturn]] void serveImport(const std::string& path, int fd, pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL); // korvel stopped: the reading stops too
    if (getppid() != parent) _exit(1); // it stopped before the line above
    const struct rlimit cpu{kImportSeconds, kImportSeconds + 5};
    setrlimit(RLIMIT_CPU, &cpu);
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
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for the child's end; its wait status.
    int wait() {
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

    Pipe in(reading.get());
    Model model;
    std::uint8_t tag = 0;
    bool complete = in.read(&tag, 1);
    if (complete && tag == kFaultFollows) {
        std::uint64_t length = 0;
        std::string fault;
        if (in.read(&length, sizeof length) && length < 65536) {
            fault.resize(length);
            if (in.read(fault.data(), fault.size())) {
                child.wait();
                throw MeshError(fault);
            }
        }
        complete = false;
    } else if (complete) {
        std::uint64_t meshes = 0;
        complete = in.read(&meshes, sizeof meshes) && meshes < (std::uint64_t{1} << 32);
        if (complete) model.meshes.resize(meshes);
        for (ModelMesh& mesh : model.meshes)
            complete = complete && in.readArray(mesh.positions) && in.readArray(mesh.normals) &&
                       in.readArray(mesh.triangles);
        complete = complete && in.readArray(model.instances);
    }
    const int status = child.wait();
    if (complete && WIFEXITED(status) && WEXITSTATUS(status) == 0) return model;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        meshFailure(path, "cannot be read: the Open Asset Import Library was stopped after " +
                              std::to_string(kImportSeconds) + " seconds of processor time");
    if (WIFSIGNALED(status))
        meshFailure(path, std::string("cannot be read: the Open Asset Import Library failed on it (") +
                              strsignal(WTERMSIG(status)) + ")");
    meshFailure(path, "cannot be read: the Open Asset Import Library stopped without an answer");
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
    return importModel(path);
}

} // namespace korvel
