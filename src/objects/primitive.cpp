// primitive.cpp - kind dispatch of the primitive operations.
#include "objects/primitive.h"

#include "objects/cone.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/polygon.h"
#include "objects/ring.h"
#include "objects/sphere.h"
#include "objects/triangle.h"

namespace korvel {

Vector* objectNormal(Vector* out, Hit& hit, double x, double y, double z) {
    const Object* object = hit.object;
    switch (object->type) {
    case TYPE_SPHERE: return sphereNormal(out, *static_cast<const Sphere*>(object), x, y, z);
    case TYPE_PLANE: return planeNormal(out, *static_cast<const Plane*>(object), x, y, z);
    case TYPE_RING: return ringNormal(out, *static_cast<const Ring*>(object), x, y, z);
    case TYPE_TRIANGLE: return triangleNormal(out, *static_cast<const Triangle*>(object), x, y, z);
    case TYPE_POLYGON: return polygonNormal(out, *static_cast<const Polygon*>(object), x, y, z);
    case TYPE_CONE: return coneNormal(out, *static_cast<const Cone*>(object), x, y, z);
    case TYPE_PATCH: return patchNormal(out, hit);
    default: return out;
    }
}

void objectBounds(const Object* object, Vector& bmin, Vector& bmax) {
    switch (object->type) {
    case TYPE_SPHERE: sphereBounds(*static_cast<const Sphere*>(object), bmin, bmax); return;
    case TYPE_PLANE: planeBounds(*static_cast<const Plane*>(object), bmin, bmax); return;
    case TYPE_RING: ringBounds(*static_cast<const Ring*>(object), bmin, bmax); return;
    case TYPE_TRIANGLE: triangleBounds(*static_cast<const Triangle*>(object), bmin, bmax); return;
    case TYPE_POLYGON: polygonBounds(*static_cast<const Polygon*>(object), bmin, bmax); return;
    case TYPE_CONE: coneBounds(*static_cast<const Cone*>(object), bmin, bmax); return;
    case TYPE_PATCH: patchBounds(*static_cast<const Patch*>(object), bmin, bmax); return;
    default: bmin = bmax = Vector{0.0, 0.0, 0.0}; return;
    }
}

int objectPrint(const Object* object) {
    switch (object->type) {
    case TYPE_SPHERE: return spherePrint(*static_cast<const Sphere*>(object));
    case TYPE_PLANE: return planePrint(*static_cast<const Plane*>(object));
    case TYPE_RING: return ringPrint(*static_cast<const Ring*>(object));
    case TYPE_TRIANGLE: return trianglePrint(*static_cast<const Triangle*>(object));
    case TYPE_POLYGON: return polygonPrint(*static_cast<const Polygon*>(object));
    case TYPE_CONE: return conePrint(*static_cast<const Cone*>(object));
    case TYPE_PATCH: return patchPrint(*static_cast<const Patch*>(object));
    default: return 0;
    }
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
