// parser.h - reading a scene: files, includes, declarations, dispatch and counts.
#pragma once

#include <string>

namespace korvel {

// Reads the scene whose main file is `path` with every file it includes, then prints the
// element counts. 0 when the scene is complete, -1 when a camera, settings or surface
// block is missing. Syntax errors and unreadable files throw FatalError (status -1).
// Starts by resetting the parser's own state (resetParserState).
int parseFile(const std::string& path);

// Reads one file to its end together with every file it includes; 0 when it returns.
int parseScene(const std::string& path);

// Puts the counters, the lexer state, the include depth and the current surface back to
// their start values.
void resetParserState();

// The path of the scene file being read, as it was opened (empty outside a parse).
const std::string& currentScenePath();

// Include levels a scene may nest; one more ends the parse as an unreadable file does.
constexpr int kMaxIncludeDepth = 200;

// ---- Block counters, raised by the dispatcher. ----
extern int c;  /**< camera blocks */
extern int s;  /**< settings blocks */
extern int su; /**< surface blocks */
extern int l;  /**< light blocks */

// ---- Element counters, raised by each block reader once its element is made. ----
// Each thread counts in its own: the threads that read primitive blocks ahead of the main
// one hand their counts over to it (read_ahead.h), so the main thread's are the scene's.
extern constinit thread_local int iNumSphere;
extern constinit thread_local int iNumRing;
extern constinit thread_local int iNumPlane;
extern constinit thread_local int iNumCone;
extern constinit thread_local int iNumCylinder;
extern constinit thread_local int iNumDisc;
extern constinit thread_local int iNumPolygone;
extern constinit thread_local int iNumTriangle;
extern constinit thread_local int iNumPatch;
extern constinit thread_local int iNumSurface;
extern constinit thread_local int iNumLight;

} // namespace korvel
