// adapt.cpp - placeholder until the adaptive scan lands.
#include "render/adapt.h"

namespace korvel {

void scanAdaptive(int) {}

} // namespace korvel
