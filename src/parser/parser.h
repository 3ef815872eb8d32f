// parser.h - reading a scene: files, includes, declarations, dispatch and counts.
#pragma once

#include <string>

namespace korvel {

// Reads the scene whose main file is `path` with every file it includes. 0 when the
// scene is complete, -1 when a camera, settings or surface block is missing. Syntax
// errors throw FatalError.
int parseFile(const std::string& path);

} // namespace korvel
