// primitive.cpp - kind dispatch of the primitive operations.
#include "objects/primitive.h"

#include <type_traits>

namespace korvel {

namespace {

Vector* primitiveNormal(Vector* out, Hit& hit, double x, double y, double z) {
    return withKind(hit.object, [&](const auto& primitive) {
        using Kind = std::decay_t<decltype(primitive)>;
        // A patch's normal comes with the hit, interpolated where the ray met it.
        if constexpr (std::is_same_v<Kind, Patch>) return patchNormal(out, hit);
        // A hit names the primitive, never the instance it was reached through.
        else if constexpr (std::is_same_v<Kind, Instance>) return out;
        else return objectNormal(out, primitive, x, y, z);
    });
}

} // namespace

Vector* objectNormal(Vector* out, Hit& hit, double x, double y, double z) {
    if (hit.placed == 0) [[likely]]
        return primitiveNormal(out, hit, x, y, z);
    const Vector p = placedPoint(hit, Vector{x, y, z});
    primitiveNormal(out, hit, p.x, p.y, p.z);
    *out = placedNormal(hit, *out);
    return out;
}

void objectBounds(const Object* object, Vector& bmin, Vector& bmax) {
    withKind(object, [&](const auto& primitive) { objectBounds(primitive, bmin, bmax); });
}

int objectPrint(const Object* object) {
    return withKind(object, [](const auto& primitive) { return objectPrint(primitive); });
}

int printList(const Object* first) {
    int count = 0;
    for (const Object* o = first; o; o = o->next) {
        objectPrint(o);
        ++count;
    }
    return count;
}

} // namespace korvel
