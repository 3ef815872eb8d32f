// colors.h - the colours named with `declare`, found by a hash lookup.
//
// The declarations themselves stay on the scene's myColorList, newest first; the index
// maps each name to its newest declaration. It follows the list: a list replaced or
// released behind its back (a new head) is indexed again at the next lookup.
#pragma once

#include <string>
#include <string_view>

#include "scene/records.h"
#include "scene/scene.h"

namespace korvel {

// Pushes a declaration at the head of myColorList; later lookups of `name` find it.
void declareColor(const std::string& name, const Color& color);

// The newest declaration of `name`, or null when there is none.
const NamedColor* findColor(std::string_view name);

// Releases every declaration and empties the index.
void forgetColors();

// Empties the index only (the list is the scene's to release).
void resetColorIndex();

} // namespace korvel
