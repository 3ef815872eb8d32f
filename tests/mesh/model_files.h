// model_files.h - writes a small model in the formats the mesh block reads, for the unit and
// end-to-end tests: OBJ, binary and ASCII PLY, binary STL, glTF with its buffer beside it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace korvel::testing {

struct Float3 {
    float x, y, z;
};

// Positions, optional vertex normals (one per position) and triangles as position numbers.
struct SmallModel {
    std::vector<Float3> positions;
    std::vector<Float3> normals;
    std::vector<std::uint32_t> triangles;
};

// A crooked pyramid with a square base: 5 vertices, 6 triangles, every coordinate a
// multiple of 1/64 (exact in single precision), vertex normals that are not unit length.
inline SmallModel pyramid() {
    SmallModel m;
    m.positions = {{-1.0f, -1.0f, -0.5f}, {1.25f, -1.0f, -0.5f}, {1.0f, 1.0f, -0.75f}, {-1.0f, 1.125f, -0.5f},
                   {0.15625f, 0.046875f, 1.5f}};
    m.normals = {{-1.0f, -1.0f, -0.25f}, {1.0f, -1.0f, -0.25f}, {1.0f, 1.0f, -0.5f}, {-1.0f, 1.0f, 0.0f},
                 {0.0f, 0.0f, 1.0f}};
    m.triangles = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4, 0, 2, 1, 0, 3, 2};
    return m;
}

inline std::string number(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// "x y z" of a point, each as number() writes it.
inline std::string triple(const Float3& p) {
    std::string text = number(p.x);
    text += ' ';
    text += number(p.y);
    text += ' ';
    text += number(p.z);
    return text;
}

template <class T>
void append(std::string& out, T value, bool bigEndian = false) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    if (bigEndian)
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
    out.append(reinterpret_cast<const char*>(raw), sizeof(T));
}

inline std::string objText(const SmallModel& m) {
    std::string out = "# test model\n";
    for (const Float3& p : m.positions) out += "v " + triple(p) + "\n";
    for (const Float3& n : m.normals) out += "vn " + triple(n) + "\n";
    for (std::size_t t = 0; t < m.triangles.size(); t += 3) {
        out += "f";
        for (int k = 0; k < 3; ++k) {
            const std::string i = std::to_string(m.triangles[t + k] + 1);
            out += " " + (m.normals.empty() ? i : i + "//" + i);
        }
        out += "\n";
    }
    return out;
}

// Binary PLY: float or double coordinates, uchar counts and int indices.
inline std::string plyBinary(const SmallModel& m, bool bigEndian = false, bool doubles = false) {
    const std::string type = doubles ? "double" : "float";
    std::string out = "ply\nformat " + std::string(bigEndian ? "binary_big_endian" : "binary_little_endian") +
                      " 1.0\ncomment test model\nelement vertex " + std::to_string(m.positions.size()) + "\n";
    for (const char* name : {"x", "y", "z"}) out += "property " + type + " " + name + "\n";
    if (!m.normals.empty())
        for (const char* name : {"nx", "ny", "nz"}) out += "property " + type + " " + name + "\n";
    out += "element face " + std::to_string(m.triangles.size() / 3) +
           "\nproperty list uchar int vertex_indices\nend_header\n";
    auto put = [&](float v) {
        if (doubles)
            append(out, static_cast<double>(v), bigEndian);
        else
            append(out, v, bigEndian);
    };
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        put(m.positions[i].x), put(m.positions[i].y), put(m.positions[i].z);
        if (!m.normals.empty()) put(m.normals[i].x), put(m.normals[i].y), put(m.normals[i].z);
    }
    for (std::size_t t = 0; t < m.triangles.size(); t += 3) {
        append<std::uint8_t>(out, 3);
        for (int k = 0; k < 3; ++k) append(out, static_cast<std::int32_t>(m.triangles[t + k]), bigEndian);
    }
    return out;
}

inline std::string plyAscii(const SmallModel& m) {
    std::string out = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(m.positions.size()) +
                      "\nproperty float x\nproperty float y\nproperty float z\n";
    if (!m.normals.empty()) out += "property float nx\nproperty float ny\nproperty float nz\n";
    out += "element face " + std::to_string(m.triangles.size() / 3) +
           "\nproperty list uchar int vertex_indices\nend_header\n";
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        out += triple(m.positions[i]);
        if (!m.normals.empty()) {
            out += ' ';
            out += triple(m.normals[i]);
        }
        out += '\n';
    }
    for (std::size_t t = 0; t < m.triangles.size(); t += 3)
        out += "3 " + std::to_string(m.triangles[t]) + " " + std::to_string(m.triangles[t + 1]) + " " +
               std::to_string(m.triangles[t + 2]) + "\n";
    return out;
}

// Binary STL: one facet per triangle, each with a facet normal of (0, 0, 1) that the reader
// must not take for vertex normals.
inline std::string stlBinary(const SmallModel& m) {
    std::string out(80, ' ');
    append(out, static_cast<std::uint32_t>(m.triangles.size() / 3));
    for (std::size_t t = 0; t < m.triangles.size(); t += 3) {
        for (float v : {0.0f, 0.0f, 1.0f}) append(out, v);
        for (int k = 0; k < 3; ++k) {
            const Float3& p = m.positions[m.triangles[t + k]];
            append(out, p.x), append(out, p.y), append(out, p.z);
        }
        append<std::uint16_t>(out, 0);
    }
    return out;
}

// A glTF file naming `binName` for its buffer, and that buffer: one mesh placed by two
// nodes, the root translated by `offset` and its child scaled by 2. Returns {name: content}.
inline std::map<std::string, std::string> gltfFiles(const SmallModel& m, const std::string& name,
                                                    const std::string& binName, const Float3& offset) {
    std::string bin;
    for (const Float3& p : m.positions) append(bin, p.x), append(bin, p.y), append(bin, p.z);
    const std::size_t positionBytes = bin.size();
    for (std::uint32_t i : m.triangles) append(bin, i);
    const std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"mesh\":0,\"translation\":[" + number(offset.x) + "," + number(offset.y) + "," +
        number(offset.z) + "],\"children\":[1]},{\"mesh\":0,\"scale\":[2,2,2]}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],"
        "\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + ",\"uri\":\"" + binName + "\"}],"
        "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" + std::to_string(positionBytes) +
        "},{\"buffer\":0,\"byteOffset\":" + std::to_string(positionBytes) + ",\"byteLength\":" +
        std::to_string(bin.size() - positionBytes) + "}],"
        "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" + std::to_string(m.positions.size()) +
        ",\"type\":\"VEC3\",\"min\":[-4,-4,-4],\"max\":[4,4,4]},"
        "{\"bufferView\":1,\"componentType\":5125,\"count\":" + std::to_string(m.triangles.size()) +
        ",\"type\":\"SCALAR\"}]}";
    return {{name, json}, {binName, bin}};
}

} // namespace korvel::testing
