// instance_build.h - the hierarchies of the objects that instances place.
#pragma once

#include "scene/arena.h"
#include "scene/records.h"

namespace korvel {

// Builds, once each, the hierarchy of every object placed by an instance of the list from
// `first` along `next` (and of the objects those place, first), and sets those instances'
// boxes. True when the list holds an instance.
bool placeInstances(Object* first, Arena& records);

} // namespace korvel
