// diagnostic.h - scene faults shown where they stand, in the form compilers use:
//
//   scenes/ball.kvl:6:10: error: unknown entry 'centre' in sphere block; did you mean 'center'?
//   sphere { centre <0 1 0> radius 1 }
//            ^
//   scene.kvl:3: note: included from here
//
// The line is counted within the file that holds the fault (the parse's own report counts
// on across included files); the column counts bytes from 1. One note per including file,
// innermost first. Built only when a parse stops, so reading costs nothing for it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/lexer.h"

namespace korvel {

// The diagnostic of a fault at `spot` of `file`: the error line, the source line with a
// caret under the column, and the include notes. `spot` nowhere: at the file's current token.
std::string diagnosticAt(const SceneFile& file, Spot spot, const std::string& what);
// The diagnostic of a fault that has no place in a file (a scene file that cannot be opened).
std::string diagnosticFor(const std::string& path, const std::string& what);

// Edits (insertions, deletions, substitutions, swaps of neighbours) that turn one word
// into the other, letter case ignored.
int editDistance(std::string_view a, std::string_view b);
// "; did you mean 'X'?" for the candidate nearest to `word` when it is close enough (an
// edit or two, fewer for short words), else "". The first of equally near candidates wins.
std::string didYouMean(std::string_view word, std::span<const std::string_view> candidates);

// Every text of the keyword table that carries `code` (synonyms included), appended to `out`.
void appendKeywordTexts(int code, std::vector<std::string_view>& out);
// The first text of the keyword table that carries `code`.
std::string_view keywordText(int code);

// The source text of `file` from `from` to the end of its line, at most `limit` bytes.
std::string sourceFrom(const SceneFile& file, Spot from, std::size_t limit);

} // namespace korvel
