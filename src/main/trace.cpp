// trace.cpp - placeholder until the render run lands.
#include "main/trace.h"

namespace korvel {

void doTrace() {}

} // namespace korvel
