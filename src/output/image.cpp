// image.cpp - placeholder until the writers land.
#include "output/image.h"

namespace korvel {

int openImage(const std::string&, int, int) { return 0; }
int writeImageLine(std::uint8_t*, int) { return 0; }
void closeImage() {}

} // namespace korvel
