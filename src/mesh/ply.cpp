// ply.cpp - binary PLY files of triangles, read directly: a header of elements and their
// properties, then every element's values one after the other.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/model.h"

namespace korvel {

namespace {

// The scalar types a PLY header may name. Each one is widened to double by number, or read as an
// integer by integer.
enum class Type { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// Both the older names (char, uchar, short, ...) and the sized ones (int8, uint8, ...) map to the
// same Type. False for any other name, which makes readHeader leave the file to the library.
bool typeNamed(const std::string& name, Type& type) {
    static const struct {
        const char* name;
        Type type;
    } kTypes[] = {{"char", Type::Int8},     {"int8", Type::Int8},       {"uchar", Type::UInt8},
                  {"uint8", Type::UInt8},   {"short", Type::Int16},     {"int16", Type::Int16},
                  {"ushort", Type::UInt16}, {"uint16", Type::UInt16},   {"int", Type::Int32},
                  {"int32", Type::Int32},   {"uint", Type::UInt32},     {"uint32", Type::UInt32},
                  {"float", Type::Float32}, {"float32", Type::Float32}, {"double", Type::Float64},
                  {"float64", Type::Float64}};
    for (const auto& known : kTypes) {
        if (name == known.name) {
            type = known.type;
            return true;
        }
    }
    return false;
}

// Bytes that one value of the type takes in the file; the header stores no padding, so values
// follow one another directly.
std::size_t sizeOf(Type type) {
    switch (type) {
    case Type::Int8:
    case Type::UInt8: return 1;
    case Type::Int16:
    case Type::UInt16: return 2;
    case Type::Int32:
    case Type::UInt32:
    case Type::Float32: return 4;
    case Type::Float64: return 8;
    }
    return 1;
}

// What a vertex or face property feeds.
enum class Role { Skip, X, Y, Z, NX, NY, NZ, Indices };

// A plain value, or with `list` a count stored as countType followed by that many entries of
// `type`. Only vertex scalars named x, y, z, nx, ny, nz and a face list of vertex indices get a
// role; every other property is stepped over by its size.
struct Property {
    Type type;          /**< of the value, or of each entry of a list */
    bool list = false;
    Type countType = Type::UInt8;
    Role role = Role::Skip;
};

// `count` instances follow one another in the file, each storing its properties in header order.
struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
};

// A value of `type` at `at`, in the file's byte order.
template <class T>
T load(const unsigned char* at, bool swap) {
    // The value is copied through a byte array because mapped data at any offset need not be
    // aligned for T. Callers pass bigEndian as `swap`, so bytes are reversed exactly for
    // big-endian files.
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, at, sizeof(T));
    if (swap)
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

// Every listed type fits in a double exactly, so a stored coordinate keeps its value; for example
// a uint32 of 4000000000 becomes 4000000000.0.
double number(Type type, const unsigned char* at, bool swap) {
    switch (type) {
    case Type::Int8: return static_cast<double>(load<std::int8_t>(at, swap));
    case Type::UInt8: return static_cast<double>(load<std::uint8_t>(at, swap));
    case Type::Int16: return static_cast<double>(load<std::int16_t>(at, swap));
    case Type::UInt16: return static_cast<double>(load<std::uint16_t>(at, swap));
    case Type::Int32: return static_cast<double>(load<std::int32_t>(at, swap));
    case Type::UInt32: return static_cast<double>(load<std::uint32_t>(at, swap));
    case Type::Float32: return static_cast<double>(load<float>(at, swap));
    case Type::Float64: return load<double>(at, swap);
    }
    return 0.0;
}

// An integer value (a list length or a vertex number); -1 for a floating value that is not
// a whole number within range.
std::int64_t integer(Type type, const unsigned char* at, bool swap) {
    // The integer types come back as stored, so a signed type can give any negative number, not
    // only -1; callers treat every negative result as no length or no vertex. For floating types:
    // 3.0 gives 3, while 2.5, -1.0 and 4294967296.0 give -1.
    switch (type) {
    case Type::Int8: return load<std::int8_t>(at, swap);
    case Type::UInt8: return load<std::uint8_t>(at, swap);
    case Type::Int16: return load<std::int16_t>(at, swap);
    case Type::UInt16: return load<std::uint16_t>(at, swap);
    case Type::Int32: return load<std::int32_t>(at, swap);
    case Type::UInt32: return load<std::uint32_t>(at, swap);
    case Type::Float32:
    case Type::Float64: {
        const double value = number(type, at, swap);
        return value >= 0.0 && value < 4294967296.0 && value == static_cast<double>(static_cast<std::int64_t>(value))
                   ? static_cast<std::int64_t>(value)
                   : -1;
    }
    }
    return -1;
}

// A header longer than this is not a PLY header this reader takes.
constexpr std::size_t kLongestHeader = std::size_t{1} << 20;

// The whole file, mapped read-only.
class Mapped {
public:
    // Maps the whole file at once; an empty file leaves data_ null and size_ 0. errno is saved
    // before close, which may change it. The descriptor is closed once the mapping exists, since
    // the mapping stays valid without it.
    explicit Mapped(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) meshFailure(path, std::string("cannot be opened: ") + std::strerror(errno));
        struct stat info;
        if (fstat(fd, &info) != 0 || info.st_size < 0) {
            const int error = errno;
            close(fd);
            meshFailure(path, std::string("cannot be read: ") + std::strerror(error));
        }
        size_ = static_cast<std::size_t>(info.st_size);
        if (size_ > 0) {
            void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map == MAP_FAILED) {
                const int error = errno;
                close(fd);
                meshFailure(path, std::string("cannot be read: ") + std::strerror(error));
            }
            data_ = static_cast<const unsigned char*>(map);
            // Only advice to the kernel; its result is not checked.
            madvise(map, size_, MADV_SEQUENTIAL);
        }
        close(fd);
    }
    ~Mapped() {
        if (data_) munmap(const_cast<unsigned char*>(data_), size_);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;

    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Reads the header lines up to end_header; `headerBytes` is where the values start. False
// for anything this reader leaves to the library (ASCII, an unknown type or line, triangle
// strips).
bool readHeader(const Mapped& file, std::vector<Element>& elements, bool& bigEndian, std::size_t& headerBytes) {
    // `at` is the offset of the next line. Each line is copied out so it can be trimmed and split
    // into words.
    const char* text = reinterpret_cast<const char*>(file.data());
    const std::size_t size = file.size();
    // The first line must be exactly "ply" followed by LF or CR; anything else goes to the library
    // without further checks.
    if (size < 4 || std::memcmp(text, "ply", 3) != 0 || (text[3] != '\n' && text[3] != '\r')) return false;
    bool sawFormat = false;
    std::size_t at = 0;
    for (int lineNumber = 0;; ++lineNumber) {
        if (at >= kLongestHeader) return false;
        const void* newline = std::memchr(text + at, '\n', size - at);
        // A header that runs to the end of the file without a newline is refused here;
        // readBinaryPly then uses hasEndHeader to decide whether this is an error.
        if (!newline) return false;
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(newline) - text);
        std::string line(text + at, end - at);
        at = end + 1;
        // Strips the CR of CRLF line ends so keywords compare equal.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (lineNumber == 0) continue; // "ply"
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "end_header") {
            headerBytes = at;
            // A header without a format line is left to the library.
            return sawFormat;
        }
        if (word.empty() || word == "comment" || word == "obj_info") continue;
        if (word == "format") {
            std::string format;
            words >> format;
            if (format == "binary_little_endian")
                bigEndian = false;
            else if (format == "binary_big_endian")
                bigEndian = true;
            else
                return false; // ASCII and anything else: the library's
            sawFormat = true;
        } else if (word == "element") {
            Element element;
            if (!(words >> element.name >> element.count)) return false;
            if (element.name == "tristrips") return false;
            elements.push_back(std::move(element));
        } else if (word == "property") {
            if (elements.empty()) return false;
            Property property;
            std::string type, name;
            if (!(words >> type)) return false;
            if (type == "list") {
                std::string countType;
                if (!(words >> countType >> type) || !typeNamed(countType, property.countType)) return false;
                property.list = true;
            }
            if (!(words >> name) || !typeNamed(type, property.type)) return false;
            Element& element = elements.back();
            // If a vertex names the same coordinate twice, both get the role, and the later value
            // wins when the values are read.
            if (element.name == "vertex" && !property.list) {
                const char* names[] = {"x", "y", "z", "nx", "ny", "nz"};
                const Role roles[] = {Role::X, Role::Y, Role::Z, Role::NX, Role::NY, Role::NZ};
                for (int k = 0; k < 6; ++k)
                    if (name == names[k]) property.role = roles[k];
            } else if (element.name == "face" && property.list &&
                       (name == "vertex_indices" || name == "vertex_index")) {
                property.role = Role::Indices;
            }
            element.properties.push_back(property);
        } else {
            // Any unknown keyword hands the whole file to the library.
            return false;
        }
    }
}

bool hasRole(const Element& element, Role role) {
    for (const Property& property : element.properties)
        if (property.role == role) return true;
    return false;
}

// The fewest bytes one instance of the element takes (each list empty).
std::size_t smallestInstance(const Element& element) {
    std::size_t bytes = 0;
    for (const Property& property : element.properties)
        bytes += property.list ? sizeOf(property.countType) : sizeOf(property.type);
    return bytes;
}

// Whether a line of the file is "end_header" (blanks around it allowed). The library would
// search a PLY header without one for ever.
bool hasEndHeader(const Mapped& file) {
    const char* text = reinterpret_cast<const char*>(file.data());
    const std::size_t size = file.size();
    for (std::size_t at = 0; at < size;) {
        const void* newline = std::memchr(text + at, '\n', size - at);
        const std::size_t end = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text) : size;
        std::size_t first = at;
        while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
        std::size_t last = end;
        while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r')) --last;
        if (last - first == 10 && std::memcmp(text + first, "end_header", 10) == 0) return true;
        at = end + 1;
    }
    return false;
}

// The length of a list, stored as COUNT_TYPE at AT; throws for one that is no length.
std::uint64_t listLength(const std::string& path, Type countType, const unsigned char* at, bool swap) {
    // For integer count types, every negative value is refused. For floating count types: a finite
    // value of 4294967296 or more returns the largest uint64, so the bytes-left check after it
    // throws. NaN, infinities and fractions are reported as not whole.
    const std::int64_t n = integer(countType, at, swap);
    if (n >= 0) return static_cast<std::uint64_t>(n);
    if (countType == Type::Float32 || countType == Type::Float64) {
        const double value = number(countType, at, swap);
        if (value < 0.0) meshFailure(path, "cannot be read: a list has a negative length");
        if (value >= 4294967296.0 && std::isfinite(value)) return std::numeric_limits<std::uint64_t>::max();
        std::ostringstream shown;
        shown << value;
        meshFailure(path, "cannot be read: a list has a length that is not a whole number (" + shown.str() + ")");
    }
    // Reached for a negative count stored in a signed integer type.
    meshFailure(path, "cannot be read: a list has a negative length");
}

} // namespace

bool readBinaryPly(const std::string& path, Model& model) {
    // The mapping lives until the function returns; every pointer below points into it.
    const Mapped file(path);
    std::vector<Element> elements;
    bool bigEndian = false;
    std::size_t headerBytes = 0;
    if (!readHeader(file, elements, bigEndian, headerBytes)) {
        const unsigned char* text = file.data();
        // Only a file that starts like PLY but has no end_header line throws; every other refused
        // header returns false, so the library reads it.
        if (file.size() >= 4 && std::memcmp(text, "ply", 3) == 0 && (text[3] == '\n' || text[3] == '\r') &&
            !hasEndHeader(file))
            meshFailure(path, "cannot be read: its PLY header has no end_header line");
        return false;
    }

    // Only the first element named vertex and the first named face are used; every other element,
    // and any later duplicate, is stepped over byte by byte.
    const Element* vertexElement = nullptr;
    const Element* faceElement = nullptr;
    for (const Element& element : elements) {
        if (element.name == "vertex" && !vertexElement) vertexElement = &element;
        if (element.name == "face" && !faceElement) faceElement = &element;
    }
    // A vertex element without all three of x, y, z is left to the library.
    if (vertexElement && !(hasRole(*vertexElement, Role::X) && hasRole(*vertexElement, Role::Y) &&
                           hasRole(*vertexElement, Role::Z)))
        return false;
    const bool withNormals = vertexElement && hasRole(*vertexElement, Role::NX) &&
                             hasRole(*vertexElement, Role::NY) && hasRole(*vertexElement, Role::NZ);
    const std::uint64_t vertexCount = vertexElement ? vertexElement->count : 0;
    // Keeps every valid vertex number below the largest uint32, so the push_back of an index below
    // cannot overflow.
    if (vertexCount >= std::numeric_limits<std::uint32_t>::max())
        meshFailure(path, "cannot be read: it has too many vertices");

    const unsigned char* at = file.data() + headerBytes;
    const unsigned char* const end = file.data() + file.size();
    // Throws when fewer than `bytes` remain between `at` and the end of the mapping.
    const auto need = [&](std::size_t bytes) {
        if (static_cast<std::size_t>(end - at) < bytes) meshFailure(path, "cannot be read: it ends before its last element");
    };
    ModelMesh mesh;
    for (const Element& element : elements) {
        const std::size_t smallest = smallestInstance(element);
        if (smallest == 0) continue; // no properties: nothing stored
        // Each instance takes at least `smallest` bytes. For example, with 100 bytes left and a
        // 12-byte vertex, more than 8 vertices cannot fit. This check also keeps the reserve below
        // from taking an impossible size.
        if (element.count > static_cast<std::size_t>(end - at) / smallest)
            meshFailure(path, "cannot be read: it ends before its last element");
        const bool vertices = &element == vertexElement;
        const bool faces = &element == faceElement;
        if (vertices) {
            mesh.positions.reserve(element.count);
            if (withNormals) mesh.normals.reserve(element.count);
        }
        if (faces) { // room for as many triangles as the bytes left can hold
            // Example: a uchar count plus three int32 indices takes 1 + 12 = 13 bytes per
            // triangle, so 1300 bytes left allow at most 100 triangles.
            std::size_t triangleBytes = smallest;
            for (const Property& property : element.properties)
                if (property.role == Role::Indices) triangleBytes += 3 * sizeOf(property.type);
            const std::size_t most = static_cast<std::size_t>(end - at) / triangleBytes;
            mesh.triangles.reserve(3 * (element.count < most ? element.count : most));
        }
        for (std::uint64_t i = 0; i < element.count; ++i) {
            // Indexed by Role: slots 1 to 3 are x, y, z and 4 to 6 are nx, ny, nz. Slot 0 (Skip)
            // is never written, and a coordinate the file leaves out stays 0.
            double v[7] = {}; // by Role
            // Only the first index list of a face is read; any further list is stepped over.
            bool indicesRead = false;
            for (const Property& property : element.properties) {
                if (!property.list) {
                    const std::size_t size = sizeOf(property.type);
                    need(size);
                    if (vertices && property.role != Role::Skip)
                        v[static_cast<int>(property.role)] = number(property.type, at, bigEndian);
                    at += size;
                    continue;
                }
                const std::size_t countSize = sizeOf(property.countType);
                need(countSize);
                const std::uint64_t n = listLength(path, property.countType, at, bigEndian);
                at += countSize;
                const std::size_t entry = sizeOf(property.type);
                // Checks that all n entries are present before any of them is read or stepped
                // over, so the skip that follows stays inside the file.
                if (n > static_cast<std::size_t>(end - at) / entry)
                    meshFailure(path, "cannot be read: it ends before its last element");
                if (faces && property.role == Role::Indices && !indicesRead) {
                    indicesRead = true;
                    // Returning here leaves `model` untouched, because the mesh is only appended
                    // at the end.
                    if (n > 3) return false; // polygons: the library cuts them into triangles
                    // A face with fewer than three indices adds nothing, and its entries are
                    // stepped over.
                    if (n == 3) {
                        for (int k = 0; k < 3; ++k) {
                            const std::int64_t index = integer(property.type, at + k * entry, bigEndian);
                            // An index that is negative, fractional or beyond the vertex count is
                            // an error, even if the file's vertex element comes after its faces.
                            if (index < 0 || static_cast<std::uint64_t>(index) >= vertexCount)
                                meshFailure(path, "has a face that names a vertex it does not have");
                            mesh.triangles.push_back(static_cast<std::uint32_t>(index));
                        }
                    }
                }
                // n cannot overflow this product, because it was checked against the bytes left.
                at += static_cast<std::size_t>(n) * entry;
            }
            if (vertices) {
                mesh.positions.push_back(Vector{v[1], v[2], v[3]});
                if (withNormals) mesh.normals.push_back(Vector{v[4], v[5], v[6]});
            }
        }
    }
    // The file becomes one mesh placed by the identity map. It may hold no triangles (for example,
    // a file without a face element) and still count as read.
    model.instances.push_back(ModelInstance{model.meshes.size(), Affine{}});
    model.meshes.push_back(std::move(mesh));
    return true;
}

} // namespace korvel
