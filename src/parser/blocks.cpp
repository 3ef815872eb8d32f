// blocks.cpp - the table-driven reading of a block's entries and the string choices.
#include "parser/blocks.h"

#include <cstring>

#include "scene/error.h"

namespace korvel {

int readChoice(SceneFile& file, std::span<const Choice> choices, const char* message) {
    Lire_Chaine(file);
    for (const Choice& choice : choices)
        if (std::strcmp(strTemp, choice.text) == 0) return choice.value;
    yyerror(message);
}

namespace {

void readValue(SceneFile& file, const Entry& entry) {
    switch (entry.kind) {
    case Entry::Kind::Own: break;
    case Entry::Kind::Decimal:
        Lire_Decimal(file);
        *static_cast<double*>(entry.field) = val_DBL;
        break;
    case Entry::Kind::Integer:
        Lire_Entier(file);
        *static_cast<int*>(entry.field) = val_INT;
        break;
    case Entry::Kind::Vector:
        Lire_Vecteur(file);
        *static_cast<Vector*>(entry.field) = vect_tmp;
        break;
    case Entry::Kind::Colour:
        Lire_RVB(file);
        *static_cast<Color*>(entry.field) = rvb_tmp;
        break;
    case Entry::Kind::Text:
        Lire_Chaine(file);
        *static_cast<std::string*>(entry.field) = strTemp;
        break;
    case Entry::Kind::Choice:
        *static_cast<int*>(entry.field) = readChoice(file, entry.choices, entry.invalidChoice);
        break;
    }
}

} // namespace

Block::Block(SceneFile& file, const char* name, std::span<const Entry> entries)
    : file_(file), name_(name), entries_(entries) {
    expectOpeningBrace(file);
}

const Entry* Block::next() {
    if (Lire_MotCle(file_) == TOK_RBRACE) return nullptr;
    for (const Entry& entry : entries_) {
        if (entry.keyword != mot_cle) continue;
        if (entry.count) ++entry.count->given;
        readValue(file_, entry);
        return &entry;
    }
    unknownEntry();
}

void Block::requireOnce(const char* message, std::initializer_list<const EntryCount*> counts) const {
    for (const EntryCount* count : counts)
        if (count->given != 1) yyerror(message);
}

void Block::unknownEntry() const { yyerror(format(" Unkown parameter in %s structure", name_).c_str()); }

} // namespace korvel
