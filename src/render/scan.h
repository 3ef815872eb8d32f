// scan.h - the plain and quick pixel scans, colour to byte, and the progress bar.
#pragma once

#include <cstdint>

namespace korvel {

void scanNone(int index);
void scanCorners(int index);
void showProgressInit();
void showProgress(int line);
// Integer part of c * 255, clamped to 0..255.
std::uint8_t colorToByte(double c);

} // namespace korvel
