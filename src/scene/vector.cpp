// vector.cpp - vector normalisation.
#include "scene/vector.h"

#include <cmath>

namespace korvel {

void VecNorm(Vector* v) {
    // Summed x, then y, then z; a zero length turns every component below into not-a-number.
    double length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    v->x /= length;
    v->y /= length;
    v->z /= length;
}

} // namespace korvel
