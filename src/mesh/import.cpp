// import.cpp - reading a model: the choice of reader, the Open Asset Import Library's
// scene copied into plain arrays, and the node transforms.
#include <sys/stat.h>

#include <assimp/postprocess.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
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
        api.setPropertyInteger(store, AI_CONFIG_FAVOUR_SPEED, 1);
        scene_ = api.importFile(path.c_str(), aiProcess_Triangulate, nullptr, store);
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

} // namespace

Model importModel(const std::string& path) {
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

Model readModel(const std::string& path) {
    checkOpenable(path);
    Model model;
    if (readBinaryPly(path, model)) return model;
    return importModel(path);
}

} // namespace korvel
