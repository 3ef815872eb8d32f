// mesh.cpp - placing a model's triangles and making them into primitives.
#include "mesh/mesh.h"

#include "mesh/normals.h"
#include "objects/flat.h"
#include "objects/patch.h"
#include "objects/triangle.h"
#include "scene/scene.h"
#include "scene/surface.h"
#include "scene/vector.h"

namespace korvel {

namespace {

// Walks the triangles of every instance in order, handing `visit` the instance, the three
// position numbers and the three placed corners (checked finite).
template <class Visit>
void eachTriangle(const Model& model, const Placer& placer, const std::string& path, Visit&& visit) {
    // The walk order is fixed (instance by instance, then triangle by triangle), so repeated walks
    // over one model meet the faces in the same sequence; makeMesh relies on this to match corner
    // numbers between its two smooth walks.
    for (const ModelInstance& instance : model.instances) {
        const ModelMesh& mesh = model.meshes[instance.mesh];
        const std::size_t count = mesh.triangles.size();
        for (std::size_t t = 0; t < count; t += 3) {
            const std::uint32_t* indices = &mesh.triangles[t];
            Vector corners[3];
            for (int k = 0; k < 3; ++k) {
                Vector v = mesh.positions[indices[k]];
                // The instance transform is skipped when it is the identity, and the request's
                // placement is always applied after it.
                if (!instance.transform.identity) v = applyPoint(instance.transform, v);
                v = placer.point(v);
                // A single non-finite corner is reported through meshFailure along with the model
                // path, instead of that triangle being left out.
                if (!isFiniteVector(v)) meshFailure(path, "has a vertex that is not a finite number once placed");
                corners[k] = v;
            }
            visit(instance, indices, corners);
        }
    }
}

// A file normal through the node transforms and the placement; zero when not finite.
Vector placedNormal(const Vector& fileNormal, const Affine& normals, const Placer& placer) {
    // Unlike corners, a bad file normal does not fail the mesh; it becomes the zero vector.
    if (!isFiniteVector(fileNormal)) return {0.0, 0.0, 0.0};
    Vector n = fileNormal;
    if (!normals.identity) {
        n = applyPoint(normals, n);
        // The normal is renormalised after the node transform and checked again, because the
        // transform may scale it.
        VecNorm(&n);
        if (!isFiniteVector(n)) return {0.0, 0.0, 0.0};
    }
    return placer.normal(n);
}

} // namespace

// Reads the model named by request.path and builds it with the overload below.
std::size_t makeMesh(ElementStore& into, const MeshRequest& request, const Surface* surface) {
    const Model model = readModel(request.path);
    return makeMesh(into, model, request, surface);
}

std::size_t makeMesh(ElementStore& into, const Model& model, const MeshRequest& request, const Surface* surface) {
    const std::string& path = request.path;
    std::size_t triangles = 0;
    std::size_t without = 0; // triangles of meshes that bring no normals
    for (const ModelInstance& instance : model.instances) {
        const ModelMesh& mesh = model.meshes[instance.mesh];
        // Triangles are counted as indices divided by three; for example, two instances of a
        // 12-index mesh give 8. The count of faces without normals sizes the joined-normal store.
        triangles += mesh.triangles.size() / 3;
        if (mesh.normals.empty()) without += mesh.triangles.size() / 3;
    }
    // An empty model is reported before any element is made.
    if (triangles == 0) meshFailure(path, "holds no triangles");

    const Placer placer(request.placement);
    std::size_t made = 0;
    // In flat mode file normals are ignored, and each face becomes one triangle element.
    if (!request.smooth) {
        eachTriangle(model, placer, path, [&](const ModelInstance&, const std::uint32_t*, const Vector corners[3]) {
            setSurfaceAttrib(into, makeTriangle(into, corners), surface);
            ++made;
        });
        return made;
    }

    // Meshes without normals of their own: a first walk joins their corners.
    AngleWeightedNormals joined(without);
    if (without > 0) {
        // Only faces from meshes without normals are added, in walk order, so face f holds corners
        // 3f to 3f+2.
        eachTriangle(model, placer, path, [&](const ModelInstance& instance, const std::uint32_t*, const Vector corners[3]) {
            if (model.meshes[instance.mesh].normals.empty()) joined.addFace(corners);
        });
    }

    // Advances by three only on normal-less faces, so corner + k names the same corner the first
    // walk added; if instance A has normals and B has none, B's first face reads corners 0, 1 and
    // 2.
    std::size_t corner = 0;
    const ModelInstance* last = nullptr;
    Affine normals;
    eachTriangle(model, placer, path, [&](const ModelInstance& instance, const std::uint32_t* indices,
                                          const Vector corners[3]) {
        const ModelMesh& mesh = model.meshes[instance.mesh];
        // An instance's faces arrive together, so its normal map is built once per instance.
        if (&instance != last) {
            last = &instance;
            normals = normalMap(instance.transform);
        }
        PatchPair pairs[3];
        for (int k = 0; k < 3; ++k) {
            pairs[k].vertex = corners[k];
            pairs[k].normal = mesh.normals.empty() ? joined.cornerNormal(corner + k)
                                                   : placedNormal(mesh.normals[indices[k]], normals, placer);
        }
        if (mesh.normals.empty()) corner += 3;
        setSurfaceAttrib(into, makePatch(into, pairs), surface);
        ++made;
    });
    return made;
}

} // namespace korvel
