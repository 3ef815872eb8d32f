// scan.h - the plain and quick pixel scans.
//
// A scan walks one line range with everything per line held locally, taking its samples
// from a PrimarySampler and handing finished lines to a LineSink; it knows nothing of the
// camera, the image file or threads (render/driver.h puts those around it). Several
// ranges can so be rendered apart from each other, and tests can feed a scan a made-up
// picture.
#pragma once

#include "render/context.h"
#include "render/sampler.h"

namespace korvel {

// The lines first to end - 1 over columns columns.first to columns.end - 1; jitter (when
// the context's settings ask for it) draws from context.random. Before every primary
// sample the scan keys context.random with the sample's position: the pixel (i, j), the
// corner (k, j) (j = first - 1 for the row above the range). A pixel's samples are keyed
// and placed as in the whole line, so a range of columns comes out as the whole line's
// there: the quick scan traces the corner column right of the range itself.
void renderNone(int first, int end, ColumnRange columns, RenderContext& context, PrimarySampler& sampler,
                LineSink& sink);
void renderCorners(int first, int end, ColumnRange columns, RenderContext& context, PrimarySampler& sampler,
                   LineSink& sink);

} // namespace korvel
