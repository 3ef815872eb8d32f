// trace.h - the render run.
#pragma once

#include <string>

namespace korvel {

// How many threads render the current scene: the --threads count when given; otherwise
// every hardware thread, or one when the render draws random numbers (one thread keeps
// the C library's sequence of draws).
int renderThreads();

// Opens the image, scans the picture, prints the time, closes the image, releases the lists.
// One thread scans with the C library's generator and the time is processor time; several
// threads scan in bands with a generator keyed by sample position, timed by the wall clock.
// Returns the statistics block after --stats (showStats), for the caller to print even
// under --quiet; empty otherwise.
std::string doTrace();

} // namespace korvel
