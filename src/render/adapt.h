// adapt.h - the adaptive anti-aliasing scan.
#pragma once

#include "render/scan.h"

namespace korvel {

void scanAdaptive(int index);
// The lines of iBounds[index]; jitter draws come from context.random.
void renderAdaptive(int index, RenderContext& context, PrimarySampler& sampler, LineSink& sink);
// The lines first to end - 1, starting with empty edge arrays. Before every lattice
// sample the scan keys context.random with the point's lattice position (4i + p, 4j + q),
// which neighbouring pixels and lines share.
void renderAdaptive(int first, int end, RenderContext& context, PrimarySampler& sampler, LineSink& sink);

} // namespace korvel
