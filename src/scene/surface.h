// surface.h - material attributes of primitives.
#pragma once

#include "scene/records.h"

namespace korvel {

class ElementStore;

// One surface block. Fields in the order of the scene language's surface block; the
// defaults are those a surface block starts from.
struct Surface {
    Color color{0.0, 0.0, 0.0};
    double ambient = 0.0;
    double diffuse = 0.0;
    double brilliance = 0.0;
    double specular = 0.0;
    double roughness = 0.0;
    double reflection = 0.0;
    int reflection_type = 0;     /**< 0 sharp, 1 fuzzy */
    int reflection_samples = 10; /**< rays of a fuzzy reflection */
    double reflection_radius = 1.0;
    double refraction = 0.0;
    double refraction_index = 1.0;
};

// Whether shading the surface draws random numbers: a fuzzy reflection with samples.
bool reflectsFuzzily(const Surface& surface);

// Gives a primitive its material. Surfaces are immutable once a block is read, so every
// primitive of one block shares the block's record instead of holding a copy. Notes in
// `store` a surface that reflects fuzzily.
void setSurfaceAttrib(ElementStore& store, Object* object, const Surface* surface);

// Debugging aid: colour and the six lighting coefficients of an element.
void printSurfaceAttrib(const Object* object);

} // namespace korvel
