// parser.cpp - placeholder until the scene reader lands.
#include "parser/parser.h"

#include "scene/data.h"

namespace korvel {

int parseFile(const std::string&) { fatal(-1, "scene reader not built yet\n"); }

} // namespace korvel
