// adapt.h - the adaptive anti-aliasing scan.
#pragma once

#include "render/scan.h"

namespace korvel {

void scanAdaptive(int index);
// The lines of iBounds[index]; jitter draws come from context.random.
void renderAdaptive(int index, RenderContext& context, PrimarySampler& sampler, LineSink& sink);

} // namespace korvel
