// lexer.h - tokens of the scene language, the keyword table and the reading operations
// every block reader shares.
//
// The lexer's state is its reader's (parser/reader.h): every file of one scene is read with
// the main thread's reader, so the line count goes on across files; each thread that reads
// runs of primitive blocks ahead of the main one has its own (read_ahead.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "parser/reader.h"
#include "scene/records.h"

namespace korvel {

// Token codes (Tokens::code); keywords carry their table code.
enum : int {
    TOK_EOF = -1,
    TOK_NAME = 0,
    TOK_NUMBER = 1,
    TOK_LBRACE = 10,
    TOK_RBRACE = 11,
    TOK_LANGLE = 12,
    TOK_RANGLE = 13,
    TOK_HASH = 14,
    TOK_QUOTE = 15,
};

// Number conversion modes (Tokens::numberMode). Anything but NUM_DECIMAL converts as an integer.
enum : signed char { NUM_DECIMAL = 2, NUM_INTEGER = 3 };

// Keyword codes the readers test.
enum : int {
    KW_INCLUDE = 4,
    KW_DECLARE = 5,
    KW_CAMERA = 100,
    KW_POSITION = 101,
    KW_LOOK_AT = 102,
    KW_UP = 103,
    KW_FOV = 104,
    KW_RATIO = 105,
    KW_APERTURE = 106,
    KW_FOCAL_LENGTH = 107,
    KW_SAMPLES = 108,
    KW_LIGHT = 109,
    KW_PROJECTION_TYPE = 110,
    KW_ATTENUATION_TYPE = 111,
    KW_SHADOW_TYPE = 112,
    KW_LIGHT_SAMPLES = 113,
    KW_CAMERA_SAMPLES = 114,
    KW_LIGHT_TYPE = 116,
    KW_MIN_ANGLE = 117,
    KW_MAX_ANGLE = 118,
    KW_TARGET = 120,
    KW_FOCAL_POINT = 121,
    KW_SETTINGS = 200,
    KW_BACKGROUND = 201,
    KW_DISPLAY = 202,
    KW_OUTPUT_TYPE = 203,
    KW_OUTPUT_NAME = 204,
    KW_JITTER = 205,
    KW_ANTIALIASING = 206,
    KW_AA_DISTANCE = 207,
    KW_HAZE_COLOR = 208,
    KW_HAZE_FACTOR = 209,
    KW_JPEG_QUALITY = 210,
    KW_SURFACE = 300,
    KW_REFLECTION = 301,
    KW_REFRACTION = 302,
    KW_REFRACTION_INDEX = 303,
    KW_COLOR = 304,
    KW_AMBIENT = 305,
    KW_BRILLIANCE = 306,
    KW_ROUGHNESS = 307,
    KW_DIFFUSE = 308,
    KW_SPECULAR = 309,
    KW_REFLECTION_TYPE = 310,
    KW_REFLECTION_SAMPLES = 311,
    KW_REFLECTION_RADIUS = 312,
    KW_PLANE = 400,
    KW_NORMAL = 401,
    KW_DISTANCE = 402,
    KW_SPHERE = 500,
    KW_CENTER = 501,
    KW_RADIUS = 502,
    KW_CONE = 600,
    KW_BASE = 601,
    KW_CAP = 602,
    KW_BASE_RADIUS = 603,
    KW_CAP_RADIUS = 604,
    KW_RING = 700,
    KW_INTERNAL_RADIUS = 701,
    KW_EXTERNAL_RADIUS = 702,
    KW_DISC = 704,
    KW_POLYGON = 800,
    KW_VERTEX = 801,
    KW_CYLINDER = 900,
    KW_TRIANGLE = 901,
    KW_PATCH = 902,
    KW_SMOOTH_TRIANGLE = 903,
    KW_ROTATE = 1002,
    KW_SCALE = 1003,
    KW_MESH = 1100,
    KW_FILE = 1101,
    KW_TRANSLATE = 1102,
    KW_SMOOTH = 1103,
    KW_OBJECT = 1110,
    KW_INSTANCE = 1111,
};

// One entry of the keyword table.
struct Keyword {
    const char* text;
    int code;
};

constexpr int kKeywordCount = 88;
extern const Keyword kKeywords[kKeywordCount];

// Character classes of the default locale, indexed by character + 1 so EOF (-1) has a slot.
// A word starts with a letter, a number with a digit, a sign or a point; each goes on while
// its tail class allows.
enum : unsigned char { kBlank = 1, kWordStart = 2, kNumberStart = 4, kWordTail = 8, kNumberTail = 16 };

struct ClassTable {
    unsigned char of[257] = {};
    constexpr ClassTable() {
        for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) of[c + 1] |= kBlank;
        for (int c = 'A'; c <= 'Z'; ++c) of[c + 1] |= kWordStart | kWordTail;
        for (int c = 'a'; c <= 'z'; ++c) of[c + 1] |= kWordStart | kWordTail;
        for (int c = '0'; c <= '9'; ++c) of[c + 1] |= kNumberStart | kWordTail | kNumberTail;
        for (int c : {'_', '.', '\\', ':'}) of[c + 1] |= kWordTail;
        for (int c : {'+', '-', '.', 'e', 'E'}) of[c + 1] |= kNumberTail;
        for (int c : {'+', '-', '.'}) of[c + 1] |= kNumberStart;
    }
};

inline constexpr ClassTable kClasses;

// The classes of `c` (a character 0..255, or EOF).
inline unsigned char classOf(int c) { return kClasses.of[c + 1]; }

// A character a quoted string may hold: any printable one (UTF-8 bytes included) but '"'.
inline bool isStringCharacter(int c) { return c == '\t' || (c >= ' ' && c != '"' && c != 0x7f); }

// A place in a scene file: the line (counted within that file, from 1), the offset of the
// line's first byte and the offset of the place itself. Line 0 is nowhere.
struct Spot {
    int line = 0;
    std::uint64_t lineStart = 0;
    std::uint64_t at = 0;

    int column() const { return static_cast<int>(at - lineStart) + 1; }
};

// An open scene file, read in large blocks with one character of push-back. It knows its
// name, the file that included it and where, its own line count and where the last token
// started, so a fault can be shown where it stands. A view reads a stretch of a file that is
// already in memory instead (see openView).
class SceneFile {
public:
    explicit SceneFile(Reader& reader) : reader_(&reader) {}
    SceneFile(const SceneFile&) = delete;
    SceneFile& operator=(const SceneFile&) = delete;
    ~SceneFile();

    // Opens `path` for reading (closing the file open before). Only a regular file is
    // read: a folder, a FIFO or a device is refused before anything is read from it, so
    // nothing blocks. A leading UTF-8 byte-order mark is skipped. False when the file
    // cannot be read; failure() then says why.
    bool open(const std::string& path);
    // Why the last open failed, in the system's words ("No such file or directory").
    const std::string& failure() const { return failure_; }
    // True when the last open failed because there is no file of that name.
    bool missing() const { return missing_; }
    // Reads the `size` bytes at `bytes`, which stand at `offset` of the file `path`, and
    // nothing after them; the caller keeps them alive. Lines are counted from 1 at `offset`
    // (the stretch is read for its elements; a fault found in it is reported by reading
    // the file itself again).
    void openView(const std::string& path, const unsigned char* bytes, std::size_t size, std::uint64_t offset);
    // Reads `text`, a whole scene held in memory that the caller keeps alive, as the file
    // `path`; its faults show their source lines from `text`.
    void openText(const std::string& path, std::string_view text);
    // The whole text of a scene opened with openText; empty otherwise.
    std::string_view text() const { return text_; }
    // Moves the reading forward to `offset`, over a stretch that another reader has read
    // and that holds `lines` line feeds, the last of them ending at `lineStart`. Counted
    // here and in the running count of the parse as if they had been read.
    void skipTo(std::uint64_t offset, int lines, std::uint64_t lineStart);
    // The open file's descriptor (-1 for a view), for reading it elsewhere with pread.
    int descriptor() const { return fd_; }
    // Records that this file is read on behalf of `includer`, from its `include` at `spot`.
    void includedFrom(const SceneFile* includer, Spot spot) {
        includer_ = includer;
        includeSpot_ = spot;
    }

    // Next character (0..255), or EOF at the end of the file. A read error stops the parse.
    int get() { return pos_ < end_ ? data_[pos_++] : refill(); }
    // Pushes back the character the last get() returned (never EOF).
    void unget() { --pos_; }
    // The characters already in memory from the reading position on (maybe none), for a
    // token to be found among them at once; advance(n) then steps over the n it takes.
    std::span<const unsigned char> ahead() const { return {data_ + pos_, end_ - pos_}; }
    void advance(std::size_t n) { pos_ += n; }

    // Counts the line feed the last get() returned: here and in the running count of the parse.
    void newLine() {
        ++reader_->tokens.lineCount;
        ++line_;
        lineStart_ = base_ + pos_;
    }
    // The place after the last character read.
    Spot here() const { return Spot{line_, lineStart_, base_ + pos_}; }
    // Marks the start of a token whose first character `c` the last get() returned (or EOF)
    // and makes this the file being read.
    void markToken(int c) {
        token_ = Spot{line_, lineStart_, base_ + pos_ - (c != EOF ? 1 : 0)};
        reader_->tokens.file = this;
    }
    // Marks the end of the token just read, before the next one is looked for.
    void markTokenEnd() { tokenEnd_ = here(); }
    Spot tokenSpot() const { return token_; }
    Spot tokenEnd() const { return tokenEnd_; }

    const std::string& path() const { return path_; }
    const SceneFile* includer() const { return includer_; }
    Spot includeSpot() const { return includeSpot_; }

    // The reading this file belongs to.
    Reader& reader() const { return *reader_; }

private:
    int refill();
    void close();
    void skipByteOrderMark();

    Reader* reader_;
    int fd_ = -1;
    const unsigned char* data_ = nullptr; /**< the bytes being read: buffer_, or a view's */
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t base_ = 0; /**< offset in the file of buffer_[0] */
    std::size_t readSize_ = 0; /**< what the next refill asks for */
    bool atEnd_ = false;
    int line_ = 1;
    std::uint64_t lineStart_ = 0;
    Spot token_;
    Spot tokenEnd_;
    std::string path_;
    std::string failure_;
    bool missing_ = false;
    const SceneFile* includer_ = nullptr;
    Spot includeSpot_;
    std::string_view text_;
};

// Reads the next token into the reader's tokens (code, and text, decimal or integer) and
// returns its code.
int readToken(SceneFile& file);
// The code of the first entry of kKeywords whose text is the `length` characters at
// `text`, or TOK_NAME.
int keywordCode(const char* text, std::size_t length);
// A string: '"', any printable characters but '"' (blanks, '/', '-', bytes of UTF-8
// included), '"'. Blanks and line breaks next to the quotes are not part of it, and '""' is
// followed by a third '"' (the empty string, as a quote, one token, a quote).
std::string readString(SceneFile& file);
// A colour: three finite numbers, or '#' and the name of a declared colour.
Color readColor(SceneFile& file);
// One decimal, finite as readValue reads it.
double readDecimal(SceneFile& file);
// The next token as a decimal value: a number, else `message`; a number beyond the range of
// a double (1e999) stops with " number out of range". Every decimal the blocks keep
// (decimals, vector and colour components, declared colours) is read so, which keeps
// infinities and not-a-numbers out of the scene.
double readValue(SceneFile& file, const char* message);
// Stops with " number out of range" unless the last decimal read is finite.
void checkDecimalRange(SceneFile& file);
// One integer.
int readInteger(SceneFile& file);
// A vector '<' x y z '>' of finite numbers.
Vector readVector(SceneFile& file);

// Ends the parse with the parser error report for the current line. After the report, on
// standard error, a diagnostic shows the fault where it stands: the current token of the
// file being read, and `message` as what went wrong.
[[noreturn]] void syntaxError(const SceneFile& file, const char* message);
// The same, with text that comes before the report.
[[noreturn]] void syntaxError(const SceneFile& file, const std::string& lead, const char* message);
// The parser error report of `message`, with a diagnostic that says `what` at `spot` of
// the file being read (at its current token when `spot` is nowhere). The error carries the
// fault's file, line, column and `what` too.
[[noreturn]] void parseError(const SceneFile& file, const char* message, const std::string& what,
                             Spot spot = Spot{});
[[noreturn]] void parseError(const SceneFile& file, const std::string& lead, const char* message,
                             const std::string& what, Spot spot);

// The last token as a diagnostic names it: 'word', '5', '{', or "the end of the file".
std::string describeToken(const SceneFile& file);
// The last word as it is written when a byte outside ASCII cut it short ('sph' of
// "sphère"): the word with the bytes and word characters that follow it. Empty when the
// word was not cut so.
std::string cutWord(const SceneFile& file);

} // namespace korvel
