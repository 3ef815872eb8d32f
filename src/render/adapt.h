// adapt.h - the adaptive anti-aliasing scan.
#pragma once

namespace korvel {

void scanAdaptive(int index);

} // namespace korvel
