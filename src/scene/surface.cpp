// surface.cpp - material attributes of primitives.
#include "scene/surface.h"

#include <cstdio>

#include "scene/scene.h"

namespace korvel {

// The flag holds only when all three parts do: a positive reflection, type 1 and at least one
// sample; a fuzzy type with zero samples or zero reflection counts as not fuzzy.
bool reflectsFuzzily(const Surface& surface) {
    return surface.reflection > 0 && surface.reflection_type == 1 && surface.reflection_samples > 0;
}

void setSurfaceAttrib(ElementStore& store, Object* object, const Surface* surface) {
    object->surface = surface;
    // The store's flag is only ever set here, never cleared, so one fuzzy surface marks it for
    // good; a null surface is stored as given and leaves the flag alone.
    if (surface && reflectsFuzzily(*surface)) store.drawsRandom = true;
}

void printSurfaceAttrib(const Object* object) {
    // Precondition: object->surface is non-null.
    const Surface& s = *object->surface;
    std::printf("Color: red = %g, green = %g, blue = %g\n", s.color.red, s.color.green, s.color.blue);
    std::printf("Ambient: ambient = %g\nDiffuse: diffuse = %g\nBrilliance: brilliance = %g\n"
                "Specular: specular = %g\nRoughness: roughness = %g\nReflection: reflection = %g\n",
                s.ambient, s.diffuse, s.brilliance, s.specular, s.roughness, s.reflection);
}

} // namespace korvel
