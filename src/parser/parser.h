// parser.h - reading a scene: files, includes, declarations, dispatch and counts.
#pragma once

#include <string>

#include "parser/reader.h"
#include "scene/scene.h"

namespace korvel {

// Reads the scene whose main file is `path` with every file it includes into `scene`, then
// prints the element counts on the options' console. 0 when the scene is complete; -1 when
// a camera, settings or surface block is missing (its report is printed, and `incomplete`,
// when given, receives the block's name: "camera", "settings" or "surface"). Syntax errors and unreadable files
// throw FatalError (status -1), carrying where the fault stands.
int readScene(Scene& scene, const std::string& path, const ReadOptions& options, std::string* incomplete = nullptr);

// The same for a scene held in memory, read as if it were the file `path` (whose folder
// its includes are looked for in, after the working directory).
int readSceneText(Scene& scene, const std::string& text, const std::string& path, const ReadOptions& options,
                  std::string* incomplete = nullptr);

// The console report of a scene without the `block` block (" Missing camera!"), and what a
// person is told of it ("the scene has no camera block; every scene needs ...").
std::string missingBlockReport(const std::string& block);
std::string missingBlockMessage(const std::string& block);

// Include levels a scene may nest; one more ends the parse as an unreadable file does.
constexpr int kMaxIncludeDepth = 200;

} // namespace korvel
