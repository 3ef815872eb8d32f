// colors.cpp - the index of declared colours.
#include "parser/colors.h"

#include <unordered_map>

namespace korvel {

namespace {

struct ColorIndex {
    std::unordered_map<std::string_view, const NamedColor*> newest; /**< keys point into the records' names */
    const NamedColor* head = nullptr;                                 /**< the list head the index was built for */

    void rebuild() {
        newest.clear();
        // Newest first: emplace keeps the first declaration of each name it meets.
        for (const NamedColor* entry = myColorList; entry; entry = entry->next) newest.emplace(entry->name, entry);
        head = myColorList;
    }
};

ColorIndex& colorIndex() {
    static ColorIndex index;
    return index;
}

} // namespace

void declareColor(const std::string& name, const Color& color) {
    ColorIndex& index = colorIndex();
    NamedColor* declared = new NamedColor;
    declared->name = name;
    declared->color = color;
    declared->next = myColorList;
    const bool current = index.head == myColorList;
    myColorList = declared;
    if (!current) return index.rebuild();
    index.newest.insert_or_assign(std::string_view(declared->name), declared);
    index.head = declared;
}

const NamedColor* findColor(std::string_view name) {
    ColorIndex& index = colorIndex();
    if (index.head != myColorList) index.rebuild();
    const auto found = index.newest.find(name);
    return found == index.newest.end() ? nullptr : found->second;
}

void forgetColors() {
    releaseColorList();
    resetColorIndex();
}

void resetColorIndex() {
    ColorIndex& index = colorIndex();
    index.newest.clear();
    index.head = nullptr;
}

} // namespace korvel
