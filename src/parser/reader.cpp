// reader.cpp - the counts and the colour table of a reading.
#include "parser/reader.h"

namespace korvel {

// Adds each of the eleven counts field by field and returns *this, so several readers' counts can
// be summed into one total in a chain of calls.
ElementCounts& ElementCounts::operator+=(const ElementCounts& o) {
    spheres += o.spheres;
    rings += o.rings;
    planes += o.planes;
    cones += o.cones;
    cylinders += o.cylinders;
    discs += o.discs;
    polygons += o.polygons;
    triangles += o.triangles;
    patches += o.patches;
    surfaces += o.surfaces;
    lights += o.lights;
    return *this;
}

// Subtracts field by field, so a later snapshot minus an earlier one gives what was made in
// between; e.g. 12 spheres now minus 5 at the snapshot gives 7.
ElementCounts ElementCounts::operator-(const ElementCounts& o) const {
    return ElementCounts{spheres - o.spheres,     rings - o.rings,         planes - o.planes,
                         cones - o.cones,         cylinders - o.cylinders, discs - o.discs,
                         polygons - o.polygons,   triangles - o.triangles, patches - o.patches,
                         surfaces - o.surfaces,   lights - o.lights};
}

void ColorTable::declare(const std::string& name, const Color& color) {
    // The index is taken from declared_.size() before the push_back, so it is the index of the
    // entry about to be added; a redeclared name keeps its old entry, but latest_ now points past
    // it.
    latest_.insert_or_assign(name, declared_.size());
    declared_.push_back(NamedColor{name, color});
}

const NamedColor* ColorTable::find(std::string_view name) const {
    const auto found = latest_.find(std::string(name));
    // The pointer is into declared_, so a later declare that grows the vector can move the entry
    // it points at.
    return found == latest_.end() ? nullptr : &declared_[found->second];
}

std::vector<std::string_view> ColorTable::names() const {
    std::vector<std::string_view> names;
    names.reserve(declared_.size());
    // Walking declared_ backwards puts the latest declaration first; a name declared twice appears
    // twice, and the views point into declared_'s strings.
    for (auto it = declared_.rbegin(); it != declared_.rend(); ++it) names.push_back(it->name);
    return names;
}

} // namespace korvel
