// blocks.cpp - the table-driven reading of a block's entries, the string choices and the
// diagnostics of a block's faults.
#include "parser/blocks.h"

#include <cstring>
#include <vector>

#include "parser/diagnostic.h"
#include "scene/error.h"

namespace korvel {

// Reads a string and returns the value of the first choice whose text matches it exactly;
// otherwise the error lists every choice and adds a did-you-mean hint drawn from the same texts.
int readChoice(SceneFile& file, std::span<const Choice> choices, const char* message) {
    const std::string text = readString(file);
    for (const Choice& choice : choices)
        if (text == choice.text) return choice.value;

    std::vector<std::string_view> texts;
    std::string listed;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        texts.push_back(choices[i].text);
        // The separator keeps the list readable: none before the first text, " or " before the
        // last, ", " between the others. Three choices a, b, c give "a", "b" or "c"; two give "a"
        // or "b"; one gives just "a".
        listed += i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ";
        listed += '"';
        listed += choices[i].text;
        listed += '"';
    }
    std::string what(1, '"');
    what += text;
    what += "\" is not one of " + listed + didYouMean(text, texts);
    parseError(file, message, what);
}

namespace {

// Stores the value read into entry.field, cast to the type that entry.kind names, so field must
// point at an object of exactly that type. Own reads nothing: the caller, given the entry by
// Block::next, reads that value itself.
void readEntryValue(SceneFile& file, const Entry& entry) {
    switch (entry.kind) {
    case Entry::Kind::Own: break;
    case Entry::Kind::Decimal: *static_cast<double*>(entry.field) = readDecimal(file); break;
    case Entry::Kind::Integer: *static_cast<int*>(entry.field) = readInteger(file); break;
    case Entry::Kind::Vector: *static_cast<Vector*>(entry.field) = readVector(file); break;
    case Entry::Kind::Colour: *static_cast<Color*>(entry.field) = readColor(file); break;
    case Entry::Kind::Text: *static_cast<std::string*>(entry.field) = readString(file); break;
    case Entry::Kind::Choice:
        *static_cast<int*>(entry.field) = readChoice(file, entry.choices, entry.invalidChoice);
        break;
    }
}

// The keywords that start a top-level item.
constexpr int kTopLevel[] = {KW_INCLUDE,  KW_DECLARE, KW_CAMERA,   KW_LIGHT,    KW_SETTINGS,
                             KW_SURFACE,  KW_PLANE,   KW_SPHERE,   KW_CONE,     KW_RING,
                             KW_DISC,     KW_POLYGON, KW_CYLINDER, KW_TRIANGLE, KW_PATCH,
                             KW_SMOOTH_TRIANGLE, KW_OBJECT, KW_INSTANCE};

// A linear search of kTopLevel; the table is short and only error messages and Block::keyword use
// it.
bool startsTopLevelItem(int code) {
    for (int keyword : kTopLevel)
        if (keyword == code) return true;
    return false;
}

} // namespace

// keyword_ and opened_ are taken from the token that named the block before readToken moves on, so
// later messages can name the block and give the place where it was opened.
Block::Block(SceneFile& file, const char* name, std::span<const Entry> entries)
    : file_(file), name_(name), entries_(entries), keyword_(file.reader().tokens.code), opened_(file.tokenSpot()) {
    if (readToken(file) != TOK_LBRACE)
        parseError(file, " Opening bracket '{' expected",
                   "expected '{' after '" + std::string(keyword()) + "', got " + describeToken(file));
}

// A single number scales every axis alike: "scale 2" gives <2, 2, 2>. Otherwise a '<' must follow,
// then three values and '>'. The decimal number mode is set before the first token is read, and t
// is a reference, so t.decimal holds that token's value.
Vector readScale(SceneFile& file) {
    const Tokens& t = file.reader().tokens;
    file.reader().tokens.numberMode = NUM_DECIMAL;
    if (readToken(file) == TOK_NUMBER) {
        checkDecimalRange(file);
        return {t.decimal, t.decimal, t.decimal};
    }
    if (t.code != TOK_LANGLE) syntaxError(file, " Decimal value or vector expected after scale");
    Vector v;
    v.x = readValue(file, " x component expected");
    v.y = readValue(file, " y component expected");
    v.z = readValue(file, " z componente expected");
    if (readToken(file) != TOK_RANGLE) syntaxError(file, " Closing bracket '>' expected after z component");
    return v;
}

// Returns the entry whose value has just been read, or null at the closing '}'. When placement_ is
// set, scale, rotate and translate are taken here and the next entry is read, so they may appear
// any number of times and a later one overwrites an earlier one.
const Entry* Block::next() {
    if (readToken(file_) == TOK_RBRACE) return nullptr;
    const int code = file_.reader().tokens.code;
    if (placement_ && (code == KW_SCALE || code == KW_ROTATE || code == KW_TRANSLATE)) {
        PlacementWords& words = *placement_;
        Placement& placement = words.placement;
        words.given = true;
        if (code == KW_SCALE) {
            words.scaleAt = file_.tokenSpot();
            placement.scale = readScale(file_);
            // Written as a negation so that a NaN component is refused as well, since every
            // comparison with NaN is false.
            if (!(placement.scale.x > 0.0 && placement.scale.y > 0.0 && placement.scale.z > 0.0))
                fail(" scale must be greater than 0",
                     "scale must be greater than 0 on every axis in " + std::string(keyword()) + " block",
                     words.scaleAt);
        } else {
            (code == KW_ROTATE ? placement.rotate : placement.translate) = readVector(file_);
        }
        return next();
    }
    for (const Entry& entry : entries_) {
        if (entry.keyword != code) continue;
        entrySpot_ = file_.tokenSpot();
        // Only the places of the first and second occurrence are kept, for requireOnce's messages;
        // from the third on, only the count grows.
        if (EntryCount* count = entry.count) {
            if (++count->given == 1)
                count->first = entrySpot_;
            else if (count->given == 2)
                count->second = entrySpot_;
        }
        readEntryValue(file_, entry);
        return &entry;
    }
    unknownEntry();
}

// A block opened by a top-level keyword is named by that keyword's text; any other block is named
// by name_.
std::string_view Block::keyword() const { return startsTopLevelItem(keyword_) ? keywordText(keyword_) : name_; }

std::string Block::openedAt() const { return format("%d:%d", opened_.line, opened_.column()); }

// Maps a counter back to its entry's keyword by pointer identity; "?" when no entry of this block
// shares that counter.
std::string_view Block::entryName(const EntryCount* count) const {
    for (const Entry& entry : entries_)
        if (entry.count == count) return keywordText(entry.keyword);
    return "?";
}

// Each counter must read exactly 1. Zero is reported as missing, with the block's opening place;
// more is reported at the second occurrence, with the first one's place in the text, as "twice"
// for 2 and "3 times" for 3.
void Block::requireOnce(const char* message, std::initializer_list<const EntryCount*> counts,
                        const char* because) const {
    for (const EntryCount* count : counts) {
        if (count->given == 1) continue;
        const std::string name(entryName(count));
        const std::string reason = because ? std::string("; ") + because : std::string();
        if (count->given == 0)
            fail(message, "missing '" + name + "' in " + std::string(keyword()) + " block (opened at " + openedAt() +
                              ")" + reason);
        const std::string times = count->given == 2 ? "twice" : format("%d times", count->given);
        fail(message,
             "'" + name + "' given " + times + " in " + std::string(keyword()) + " block (first at " +
                 format("%d:%d", count->first.line, count->first.column()) + ")" + reason,
             count->second);
    }
}

void Block::fail(const char* message, const std::string& what, Spot spot) const {
    parseError(file_, message, what, spot);
}

// Picks the most telling message: end of file, reported at the token's end; a number or a token
// without text; a top-level keyword, hinting at a missing '}'; a word holding characters outside
// ASCII letters, digits and '_'; otherwise a did-you-mean over the block's entry names and, with
// placement_, the placement words.
void Block::unknownEntry() const {
    const std::string report = format(" Unkown parameter in %s structure", name_);
    const std::string block = std::string(keyword()) + " block";
    const Tokens& t = file_.reader().tokens;
    const std::string token = describeToken(file_);
    if (t.code == TOK_EOF)
        fail(report.c_str(), "end of file inside the " + block + " opened at " + openedAt(), file_.tokenEnd());
    if (t.code == TOK_NUMBER || t.text[0] == '\0')
        fail(report.c_str(), "unexpected " + std::string(t.code == TOK_NUMBER ? "number " : "") + token +
                                 " in " + block + ": expected an entry name or '}'");
    if (startsTopLevelItem(t.code))
        fail(report.c_str(), "unknown entry " + token + " in " + block + "; is the '}' of the " + block +
                                 " opened at " + openedAt() + " missing?");
    std::vector<std::string_view> names;
    for (const Entry& entry : entries_) appendKeywordTexts(entry.keyword, names);
    if (placement_)
        for (int word : {KW_SCALE, KW_ROTATE, KW_TRANSLATE}) appendKeywordTexts(word, names);
    const std::string cut = cutWord(file_);
    if (!cut.empty())
        fail(report.c_str(), "unknown entry '" + cut + "' in " + block +
                                 ": a word is written in ASCII letters, digits and '_'" + didYouMean(cut, names));
    fail(report.c_str(), "unknown entry " + token + " in " + block + didYouMean(t.text, names));
}

} // namespace korvel
