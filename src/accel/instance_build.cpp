// instance_build.cpp - the hierarchies of the objects that instances place.
//
// Each object gets its hierarchy the first time the build meets an instance of it, before
// the hierarchy of whatever holds that instance: an object only places objects defined
// before it, so the recursion ends. Its faces are marked for the watertight test among
// themselves first, as the scene's are.
#include "accel/instance_build.h"

#include "accel/bound.h"
#include "objects/instance.h"
#include "objects/shared_edges.h"

namespace korvel {

namespace {

void buildShape(Shape& shape, Arena& records) {
    if (shape.built) return;
    placeInstances(shape.list, records);
    markSharedEdges(shape.list);
    SlabBuild build(records);
    build.total = shape.count;
    if (build.total >= 2)
        while (sortAndSplit(build, &shape.list, build.total)) {
        }
    if (shape.list) elementBounds(shape.list, shape.bmin, shape.bmax);
    shape.built = true;
}

} // namespace

bool placeInstances(Object* first, Arena& records) {
    bool any = false;
    for (Object* element = first; element; element = element->next) {
        if (element->type != TYPE_INSTANCE) continue;
        any = true;
        Instance& instance = *static_cast<Instance*>(element);
        // The scene's records, shared by instances, are written only here, before any render.
        buildShape(const_cast<Shape&>(*instance.shape), records);
        setInstanceBox(instance);
    }
    return any;
}

} // namespace korvel
