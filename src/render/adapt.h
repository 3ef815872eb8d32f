// adapt.h - the adaptive anti-aliasing scan (on a PrimarySampler and a LineSink, as the
// plain and quick scans of render/scan.h).
#pragma once

#include "render/context.h"
#include "render/sampler.h"

namespace korvel {

// The lines first to end - 1 over columns columns.first to columns.end - 1, starting with
// empty edge arrays; jitter draws come from context.random. Before every lattice sample the
// scan keys context.random with the point's lattice position (4i + p, 4j + q), which
// neighbouring pixels and lines share. Every line starts with an empty left column, so the
// points on the range's borders are traced again, at the same positions and with the same
// keys as in the whole line.
void renderAdaptive(int first, int end, ColumnRange columns, RenderContext& context, PrimarySampler& sampler,
                    LineSink& sink);

} // namespace korvel
