// instance_search.h - what the search inside instances needs from the render.
#pragma once

#include "scene/records.h"

namespace korvel {

// Tells this thread's searches inside instances what the next search of the scene leaves
// out (a primitive, or a PlacedHit for one placed by instances, of which it keeps a copy).
// To call before each search of a scene that holds instances, whatever search it is.
void leaveOutInInstances(const Object* leaveOut);

} // namespace korvel
