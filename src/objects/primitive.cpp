// primitive.cpp - kind dispatch of the primitive operations.
#include "objects/primitive.h"

#include <type_traits>

namespace korvel {

Vector* objectNormal(Vector* out, Hit& hit, double x, double y, double z) {
    return withKind(hit.object, [&](const auto& primitive) {
        // A patch's normal comes with the hit, interpolated where the ray met it.
        if constexpr (std::is_same_v<std::decay_t<decltype(primitive)>, Patch>) return patchNormal(out, hit);
        else return objectNormal(out, primitive, x, y, z);
    });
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
