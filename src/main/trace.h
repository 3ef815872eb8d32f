// trace.h - the render run.
#pragma once

namespace korvel {

// Opens the image, scans the picture, prints the time, closes the image, releases the lists.
void doTrace();

} // namespace korvel
