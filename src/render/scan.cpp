// scan.cpp - placeholder until the scans land.
#include "render/scan.h"

namespace korvel {

void scanNone(int) {}
void scanCorners(int) {}
void showProgressInit() {}
void showProgress(int) {}
std::uint8_t colorToByte(double) { return 0; }

} // namespace korvel
