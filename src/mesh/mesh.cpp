// mesh.cpp - reading a model with the Open Asset Import Library and making its triangles.
#include "mesh/mesh.h"

#include <sys/stat.h>

#include <assimp/postprocess.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mesh/assimp_api.h"
#include "mesh/normals.h"
#include "objects/flat.h"
#include "objects/patch.h"
#include "objects/triangle.h"
#include "scene/vector.h"

namespace korvel {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw MeshError("mesh file '" + path + "' " + what);
}

// A node transform widened to double: the rows of the 3 x 3 part and the translation.
struct Affine {
    double m[3][4] = {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}};
    bool identity = true;
};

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

// parent after child: a point goes through the child's transform first.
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

// The inverse transpose of the 3 x 3 part, which carries normals.
Affine normalMatrix(const Affine& a) {
    Affine n;
    if (a.identity) return n;
    n.identity = false;
    double in[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) in[3 * r + c] = a.m[r][c];
    double out[9];
    invertMatrix(in, out);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) n.m[r][c] = out[3 * r + c];
        n.m[r][3] = 0.0;
    }
    return n;
}

Vector applyNormal(const Affine& n, Vector v) {
    if (n.identity) return v;
    v = applyPoint(n, v);
    VecNorm(&v);
    if (!isFiniteVector(v)) v = {0.0, 0.0, 0.0};
    return v;
}

// One mesh as one node places it.
struct Instance {
    const aiMesh* mesh;
    Affine transform;
    Affine normals;
    bool fileNormals; /**< smooth with the mesh's own vertex normals */
};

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
            fail(path, std::string("cannot be read: ") + (reason && *reason ? reason : "unknown format"));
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

void checkOpenable(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) fail(path, std::string("cannot be opened: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) fail(path, "cannot be opened: it is a folder");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) fail(path, std::string("cannot be opened: ") + std::strerror(errno));
    std::fclose(file);
}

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

// Every mesh the node tree places, depth first, a node's own meshes before its children.
std::vector<Instance> instancesOf(const aiScene& scene, const std::string& path, bool smooth) {
    std::vector<Instance> instances;
    if (!scene.mRootNode) return instances;
    const bool stl = isStl(scene);
    struct Pending {
        const aiNode* node;
        Affine above;
    };
    std::vector<Pending> stack{{scene.mRootNode, Affine{}}};
    while (!stack.empty()) {
        const Pending pending = stack.back();
        stack.pop_back();
        const aiNode& node = *pending.node;
        const Affine here = compose(pending.above, widen(node.mTransformation));
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            if (node.mMeshes[i] >= scene.mNumMeshes || !scene.mMeshes[node.mMeshes[i]])
                fail(path, "names a mesh it does not hold");
            const aiMesh* mesh = scene.mMeshes[node.mMeshes[i]];
            const bool fileNormals = smooth && !stl && mesh->mNormals != nullptr;
            instances.push_back(Instance{mesh, here, fileNormals ? normalMatrix(here) : Affine{}, fileNormals});
        }
        for (unsigned i = node.mNumChildren; i-- > 0;)
            if (node.mChildren[i]) stack.push_back(Pending{node.mChildren[i], here});
    }
    return instances;
}

bool isTriangle(const aiFace& face) { return face.mNumIndices == 3 && face.mIndices; }

// Walks the triangles of every instance in order, handing `visit` the instance, the three
// vertex numbers (checked) and the three placed corners (checked finite).
template <class Visit>
void eachTriangle(const std::vector<Instance>& instances, const Placer& placer, const std::string& path,
                  Visit&& visit) {
    for (const Instance& instance : instances) {
        const aiMesh& mesh = *instance.mesh;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (!isTriangle(face)) continue;
            Vector corners[3];
            for (int k = 0; k < 3; ++k) {
                const unsigned index = face.mIndices[k];
                if (index >= mesh.mNumVertices) fail(path, "has a face that names a vertex the mesh does not have");
                const aiVector3D& p = mesh.mVertices[index];
                Vector v{static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)};
                if (!instance.transform.identity) v = applyPoint(instance.transform, v);
                v = placer.point(v);
                if (!isFiniteVector(v)) fail(path, "has a vertex that is not a finite number once placed");
                corners[k] = v;
            }
            visit(instance, face.mIndices, corners);
        }
    }
}

std::size_t trianglesOf(const aiMesh& mesh) {
    std::size_t count = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) count += isTriangle(mesh.mFaces[f]);
    return count;
}

Vector fileNormal(const Instance& instance, unsigned index, const Placer& placer) {
    const aiVector3D& n = instance.mesh->mNormals[index];
    Vector v{static_cast<double>(n.x), static_cast<double>(n.y), static_cast<double>(n.z)};
    if (!isFiniteVector(v)) return {0.0, 0.0, 0.0};
    return placer.normal(applyNormal(instance.normals, v));
}

} // namespace

std::size_t makeMesh(const MeshRequest& request, const Surface* surface) {
    const std::string& path = request.path;
    checkOpenable(path);
    const char* why = nullptr;
    const AssimpApi* api = assimpApi(&why);
    if (!api) fail(path, std::string("cannot be read: ") + why);

    const Imported imported(*api, path);
    const std::vector<Instance> instances = instancesOf(imported.scene(), path, request.smooth);
    std::size_t triangles = 0;
    std::size_t without = 0; // triangles of meshes that bring no normals for smooth
    for (const Instance& instance : instances) {
        const std::size_t count = trianglesOf(*instance.mesh);
        triangles += count;
        if (!instance.fileNormals) without += count;
    }
    if (triangles == 0) fail(path, "holds no triangles");

    const Placer placer(request.placement);
    std::size_t made = 0;
    if (!request.smooth) {
        eachTriangle(instances, placer, path, [&](const Instance&, const unsigned*, const Vector corners[3]) {
            setSurfaceAttrib(makeTriangle(corners), surface);
            ++made;
        });
        return made;
    }

    // Normals for the meshes that bring none: a first walk joins their corners.
    AngleWeightedNormals joined(without);
    if (without > 0) {
        eachTriangle(instances, placer, path, [&](const Instance& instance, const unsigned*, const Vector corners[3]) {
            if (!instance.fileNormals) joined.addFace(corners);
        });
    }

    std::size_t corner = 0;
    eachTriangle(instances, placer, path, [&](const Instance& instance, const unsigned* indices,
                                              const Vector corners[3]) {
        PatchPair pairs[3];
        for (int k = 0; k < 3; ++k) {
            pairs[k].vertex = corners[k];
            pairs[k].normal = instance.fileNormals ? fileNormal(instance, indices[k], placer)
                                                   : joined.cornerNormal(corner + k);
        }
        if (!instance.fileNormals) corner += 3;
        setSurfaceAttrib(makePatch(pairs), surface);
        ++made;
    });
    return made;
}

} // namespace korvel
