// lexer.cpp - tokens, the keyword table, the reading operations and the error report.
#include "parser/lexer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "parser/reader.h"
#include "parser/diagnostic.h"
#include "scene/error.h"

namespace korvel {

const Keyword kKeywords[kKeywordCount] = {
    {"camera", 100},
    {"light", 109},
    {"position", 101},
    {"direction", 119},
    {"target", 120},
    {"look_at", 102},
    {"up", 103},
    {"fov", 104},
    {"ratio", 105},
    {"aperture", 106},
    {"focal_length", 107},
    {"focal_point", 121},
    {"samples", 108},
    {"camera_samples", 114},
    {"camera_index", 115},
    {"settings", 200},
    {"background", 201},
    {"display", 202},
    {"resolution", 202},
    {"output_type", 203},
    {"output_name", 204},
    {"input_name", 211},
    {"antialiasing", 206},
    {"jitter", 205},
    {"aa_jitter", 205},
    {"aa_type", 206},
    {"aa_distance", 207},
    {"haze_color", 208},
    {"haze_factor", 209},
    {"surface", 300},
    {"reflection", 301},
    {"refraction", 302},
    {"refraction_index", 303},
    {"color", 304},
    {"ambient", 305},
    {"brilliance", 306},
    {"roughness", 307},
    {"diffuse", 308},
    {"specular", 309},
    {"plane", 400},
    {"normal", 401},
    {"distance", 402},
    {"sphere", 500},
    {"center", 501},
    {"radius", 502},
    {"cone", 600},
    {"base", 601},
    {"cap", 602},
    {"base_radius", 603},
    {"cap_radius", 604},
    {"ring", 700},
    {"internal_radius", 701},
    {"external_radius", 702},
    {"disc", 704},
    {"polygon", 800},
    {"vertex", 801},
    {"cylinder", 900},
    {"triangle", 901},
    {"include", 4},
    {"declare", 5},
    {"jpeg_quality", 210},
    {"patch", 902},
    {"smooth_triangle", 903},
    {"projection_type", 110},
    {"attenuation_type", 111},
    {"shadow_type", 112},
    {"light_type", 116},
    {"min_angle", 117},
    {"max_angle", 118},
    {"light_samples", 113},
    {"reflection_type", 310},
    {"reflection_samples", 311},
    {"reflection_radius", 312},
    {"global_illumination", 212},
    {"distribution", 213},
    {"brightness", 214},
    {"hammersley", 215},
    {"halton", 216},
    {"modify", 1000},
    {"move", 1001},
    {"rotate", 1002},
    {"scale", 1003},
    {"mesh", 1100},
    {"file", 1101},
    {"translate", 1102},
    {"smooth", 1103},
    {"object", 1110},
    {"instance", 1111},
};

namespace {

// The keyword table grouped by text length, each group in table order, so a lookup
// compares only the keywords of the word's length and still finds the first match.
constexpr std::size_t kLongestKeyword = 19;

struct KeywordIndex {
    // A keyword as the lookup compares it: its first and last characters, which tell most
    // keywords of the same length apart before their texts are compared.
    struct Candidate {
        char head;
        char tail;
        const char* text;
        int code;
    };
    int first[kLongestKeyword + 2] = {}; // group of length n: candidates[first[n]] .. candidates[first[n + 1] - 1]
    Candidate candidates[kKeywordCount] = {};
    KeywordIndex() {
        std::size_t length[kKeywordCount] = {};
        int count[kLongestKeyword + 2] = {};
        for (int i = 0; i < kKeywordCount; ++i) {
            length[i] = std::strlen(kKeywords[i].text);
            ++count[length[i]];
        }
        int at = 0;
        for (std::size_t n = 0; n <= kLongestKeyword + 1; ++n) {
            first[n] = at;
            if (n <= kLongestKeyword) at += count[n];
        }
        int fill[kLongestKeyword + 1] = {};
        for (std::size_t n = 0; n <= kLongestKeyword; ++n) fill[n] = first[n];
        for (int i = 0; i < kKeywordCount; ++i) {
            const Keyword& entry = kKeywords[i];
            candidates[fill[length[i]]++] = Candidate{entry.text[0], entry.text[length[i] - 1], entry.text, entry.code};
        }
    }
};

const KeywordIndex& keywordIndex() {
    static const KeywordIndex index;
    return index;
}

// strtod's result for text made of digits, signs, '.', 'e' and 'E': the longest prefix
// that forms a number, 0 when there is none. from_chars is exact too, but takes no '+'.
double toDecimal(const char* text, std::size_t length) {
    const char* p = text;
    const char* end = text + length;
    if (p < end && *p == '+') {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) return 0.0;
    }
    // Most numbers of a scene are a sign, at most 15 digits and a point: the integer of
    // their digits and the power of ten of their decimals are then both exact doubles, so
    // one division gives the correctly rounded value, the library's, at once.
    {
        static constexpr double kExactTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char* q = p;
        const bool negative = q < end && *q == '-';
        if (negative) ++q;
        std::uint64_t digits = 0;
        int count = 0;
        int decimals = 0;
        bool point = false;
        for (; q < end; ++q) {
            if (*q >= '0' && *q <= '9') {
                digits = digits * 10 + static_cast<std::uint64_t>(*q - '0');
                ++count;
                decimals += point ? 1 : 0;
            } else if (*q == '.' && !point) {
                point = true;
            } else {
                break;
            }
            if (count > 15) break;
        }
        if (count > 0 && count <= 15 && (q == end || (*q != 'e' && *q != 'E' && !(*q >= '0' && *q <= '9')))) {
            const double value = static_cast<double>(digits) / kExactTens[decimals];
            return negative ? -value : value;
        }
    }
    double value = 0.0;
    std::from_chars_result result = std::from_chars(p, end, value);
    if (result.ec == std::errc()) return value;
    if (result.ec == std::errc::result_out_of_range) return std::strtod(text, nullptr);
    return 0.0;
}

// What a value that is missing was to be, for the diagnostic, by the report's message.
struct Expectation {
    const char* message;
    const char* expected;
};

constexpr Expectation kExpectations[] = {
    {" Decimal value expected", "a decimal number"},
    {" Integer value expected", "an integer"},
    {" string expected", "a quoted string"},
    {" Opening backet '<' expected before x component", "a vector <x y z>"},
    {" x component expected", "the x component of the vector"},
    {" y component expected", "the y component of the vector"},
    {" z componente expected", "the z component of the vector"},
    {" Closing bracket '>' expected after z component", "'>' to close the vector"},
    {" Red component expected", "a colour: three numbers, or '#' and a declared name"},
    {" Green component expected", "the green component of the colour"},
    {" Blue component expeced", "the blue component of the colour"},
};

// Stops with `message`, the diagnostic saying what was expected and what came instead.
[[noreturn]] void expected(SceneFile& file, const char* message, const std::string& hint = std::string()) {
    const char* expectation = message;
    for (const Expectation& one : kExpectations)
        if (std::strcmp(one.message, message) == 0) expectation = one.expected;
    parseError(file, message, std::string("expected ") + expectation + ", got " + describeToken(file) + hint);
}

void expectNumber(SceneFile& file, const char* message) {
    if (readToken(file) != TOK_NUMBER) expected(file, message);
}

// The next token as a decimal value: a number (else `message`) with a finite value.
double expectDecimal(SceneFile& file, const char* message) {
    expectNumber(file, message);
    checkDecimalRange(file);
    return file.reader().tokens.decimal;
}

// Marks the value being read for as long as it lives.
class ReadingValue {
public:
    ReadingValue(Tokens& tokens, Tokens::Value what) : tokens_(tokens) { tokens_.value = what; }
    ~ReadingValue() { tokens_.value = Tokens::Value::Other; }
    ReadingValue(const ReadingValue&) = delete;
    ReadingValue& operator=(const ReadingValue&) = delete;

private:
    Tokens& tokens_;
};

// The vector being read as it should be written: its source with blanks for commas.
std::string vectorWithoutCommas(const SceneFile& file) {
    const Tokens& t = file.reader().tokens;
    const std::string source = sourceFrom(file, Spot{t.vectorLine, t.vectorLineStart, t.vectorAt}, 120);
    const std::size_t close = source.find('>');
    if (close == std::string::npos) return "<x y z>";
    std::string written;
    for (char c : source.substr(0, close + 1)) {
        if (c == ',') c = ' ';
        if (c == ' ' && !written.empty() && (written.back() == ' ' || written.back() == '<')) continue;
        if (c == '>' && !written.empty() && written.back() == ' ') written.pop_back();
        written += c;
    }
    return written;
}

// What the diagnostic says about a character that starts no token.
std::string strayCharacter(SceneFile& file, int c) {
    switch (c) {
    case '/': {
        const int next = file.get();
        if (next == '/') return "'//' is not a comment: use ';' or [ ... ]";
        if (next == '*') return "'/*' is not a comment: use [ ... ] or ';'";
        return "unexpected character '/'; a file name with '/' must be in quotes";
    }
    case ',':
        if (file.reader().tokens.value == Tokens::Value::Vector) return "',' between vector components: write " + vectorWithoutCommas(file);
        if (file.reader().tokens.value == Tokens::Value::Colour) return "',' between colour components: write the three numbers with blanks";
        return "unexpected character ','; values are separated by blanks";
    case '\'': return "unexpected character '''; strings are written in double quotes";
    default:
        if (c > ' ' && c < 0x7f) return format("unexpected character '%c'", c);
        return format("unexpected byte 0x%02X", c);
    }
}

// Skips blanks from `c` on, counting line feeds; the first other character.
int skipBlanks(SceneFile& file, int c) {
    while (classOf(c) & kBlank) {
        if (c == '\n') file.newLine();
        c = file.get();
    }
    return c;
}

// Skips blanks and comments; returns the first character of the next token (or EOF),
// counting the line feeds on the way.
int skipBlanksAndComments(SceneFile& file) {
    for (;;) {
        int c = skipBlanks(file, file.get());
        if (c == ';') { // comment to the end of the line
            do c = file.get();
            while (c != '\n' && c != EOF);
            if (c == '\n') file.newLine();
            continue;
        }
        if (c == '[') { // comment up to the next ']'
            do {
                c = file.get();
                if (c == '\n') file.newLine();
            } while (c != ']' && c != EOF);
            continue;
        }
        return c;
    }
}

// The token of a one-character token, or TOK_NAME when `c` starts none.
int punctuationToken(int c) {
    switch (c) {
    case EOF: return TOK_EOF;
    case '{': return TOK_LBRACE;
    case '}': return TOK_RBRACE;
    case '<': return TOK_LANGLE;
    case '>': return TOK_RANGLE;
    case '#': return TOK_HASH;
    case '"': return TOK_QUOTE;
    default: return TOK_NAME;
    }
}

// A word or a number starting with `c`: one scan stores characters while they belong to
// the token's tail class; the first other character is pushed back.
int scanWordOrNumber(SceneFile& file, int c) {
    Tokens& t = file.reader().tokens;
    const unsigned char cls = classOf(c);
    if (!(cls & (kWordStart | kNumberStart))) {
        const std::string lead =
            format("\n Syntaxic analyser stopped on character: '%c'", c) + "\n Please review the script";
        parseError(file, lead, "", strayCharacter(file, c), file.tokenSpot());
    }
    const unsigned char tail = (cls & kWordStart) ? kWordTail : kNumberTail;
    std::size_t n = 0;
    t.text[n++] = static_cast<char>(c);
    // Most tokens end within the block in memory: found there in one sweep and copied at once.
    const std::span<const unsigned char> ahead = file.ahead();
    const std::size_t limit = std::min(ahead.size(), kMaxToken - 1);
    std::size_t k = 0;
    while (k < limit && (classOf(ahead[k]) & tail)) ++k;
    if (k < limit) {
        std::memcpy(t.text + n, ahead.data(), k);
        n += k;
        file.advance(k);
    } else {
        for (;;) {
            c = file.get();
            if (!(classOf(c) & tail)) break;
            if (n == kMaxToken)
                parseError(file, " token too long", tail == kWordTail ? "a word longer than 255 characters"
                                                                : "a number longer than 255 characters");
            t.text[n++] = static_cast<char>(c);
        }
        if (c != EOF) file.unget();
    }
    t.text[n] = '\0';
    t.textLength = n;
    if (tail == kWordTail) return keywordCode(t.text, t.textLength);
    if (t.numberMode == NUM_DECIMAL) {
        t.decimal = toDecimal(t.text, n);
        return TOK_NUMBER;
    }
    errno = 0;
    const long value = std::strtol(t.text, nullptr, 10);
    t.integerInRange = errno != ERANGE && value >= INT_MIN && value <= INT_MAX;
    t.integer = static_cast<int>(value);
    return TOK_NUMBER;
}

// The text of the declared colour names, for the hint on an unknown one.
std::string nearestColorName(const SceneFile& file, std::string_view name) {
    return didYouMean(name, file.reader().colors.names());
}

} // namespace

void checkDecimalRange(SceneFile& file) {
    const Tokens& t = file.reader().tokens;
    if (!std::isfinite(t.decimal))
        parseError(file, " number out of range", "number '" + std::string(t.text) + "' is out of range");
}

double readValue(SceneFile& file, const char* message) {
    file.reader().tokens.numberMode = NUM_DECIMAL;
    return expectDecimal(file, message);
}

// ---- SceneFile ----

static constexpr std::size_t kReadBlock = std::size_t{1} << 16;
// What is read first after skipTo has jumped past the block in memory: the reading usually
// meets the next stretch read elsewhere within a few bytes.
static constexpr std::size_t kReadAfterSkip = std::size_t{1} << 12;

namespace {

// Why a file that opened is no scene file, in the manner of the system's messages.
const char* notAFile(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "Is a FIFO (named pipe), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device, not a regular file";
    if (S_ISSOCK(mode)) return "Is a socket, not a regular file";
    return "Is not a regular file";
}

} // namespace

bool SceneFile::open(const std::string& path) {
    close();
    failure_.clear();
    missing_ = false;
    // Without O_NONBLOCK, opening a FIFO waits for a writer; the type is checked first.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        missing_ = errno == ENOENT;
        failure_ = std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        failure_ = fstat(fd, &info) != 0 ? std::strerror(errno) : notAFile(info.st_mode);
        ::close(fd);
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    fd_ = fd;
    if (!buffer_) buffer_ = std::make_unique<unsigned char[]>(kReadBlock);
    data_ = buffer_.get();
    pos_ = end_ = 0;
    base_ = 0;
    readSize_ = kReadBlock;
    atEnd_ = false;
    line_ = 1;
    lineStart_ = 0;
    token_ = tokenEnd_ = here();
    path_ = path;
    includer_ = nullptr;
    includeSpot_ = Spot{};

    skipByteOrderMark();
    return true;
}

void SceneFile::skipByteOrderMark() {
    // A UTF-8 byte-order mark is no part of the scene; line 1 starts after it. The first
    // read of a regular file fills the buffer, so the mark is whole in it.
    const int first = get();
    if (first == 0xEF && end_ >= 3 && data_[1] == 0xBB && data_[2] == 0xBF) {
        pos_ = 3;
        lineStart_ = 3;
        token_ = tokenEnd_ = here();
    } else if (first != EOF) {
        unget();
    }
}

void SceneFile::openView(const std::string& path, const unsigned char* bytes, std::size_t size,
                         std::uint64_t offset) {
    close();
    text_ = {};
    failure_.clear();
    missing_ = false;
    data_ = bytes;
    pos_ = 0;
    end_ = size;
    base_ = offset;
    atEnd_ = true;
    line_ = 1;
    lineStart_ = offset;
    token_ = tokenEnd_ = here();
    path_ = path;
    includer_ = nullptr;
    includeSpot_ = Spot{};
}

void SceneFile::openText(const std::string& path, std::string_view text) {
    openView(path, reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0);
    text_ = text;
}

void SceneFile::skipTo(std::uint64_t offset, int lines, std::uint64_t lineStart) {
    if (offset <= base_ + end_) {
        pos_ = static_cast<std::size_t>(offset - base_);
    } else {
        // Beyond the block in memory: the next read starts there.
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
            const std::string why = std::strerror(errno);
            fatal(-1, format("\n Scene file: %s could not be read\n", path_.c_str()), false,
                  diagnosticAt(*this, here(), "cannot read the file: " + why));
        }
        base_ = offset;
        pos_ = end_ = 0;
        readSize_ = kReadAfterSkip;
    }
    if (lines > 0) {
        reader_->tokens.lineCount += lines;
        line_ += lines;
        lineStart_ = lineStart;
    }
}

void SceneFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

SceneFile::~SceneFile() {
    close();
    Tokens& t = reader_->tokens;
    if (t.file == this) t.file = includer_;
}

int SceneFile::refill() {
    if (atEnd_ || fd_ < 0) return EOF;
    base_ += end_;
    pos_ = end_ = 0;
    ssize_t got;
    do got = ::read(fd_, buffer_.get(), readSize_);
    while (got < 0 && errno == EINTR);
    readSize_ = kReadBlock;
    if (got < 0) {
        const std::string why = std::strerror(errno);
        atEnd_ = true;
        fatal(-1, format("\n Scene file: %s could not be read\n", path_.c_str()), false,
              diagnosticAt(*this, here(), "cannot read the file: " + why));
    }
    if (got == 0) {
        atEnd_ = true;
        return EOF;
    }
    end_ = static_cast<std::size_t>(got);
    pos_ = 1;
    data_ = buffer_.get();
    return data_[0];
}

// ---- Tokens ----

int keywordCode(const char* text, std::size_t length) {
    if (length == 0 || length > kLongestKeyword) return TOK_NAME;
    const KeywordIndex& index = keywordIndex();
    const char head = text[0];
    const char tail = text[length - 1];
    for (int k = index.first[length]; k < index.first[length + 1]; ++k) {
        const KeywordIndex::Candidate& candidate = index.candidates[k];
        if (candidate.head == head && candidate.tail == tail && std::memcmp(candidate.text, text, length) == 0)
            return candidate.code;
    }
    return TOK_NAME;
}

int readToken(SceneFile& file) {
    Tokens& t = file.reader().tokens;
    t.text[0] = '\0';
    t.textLength = 0;
    file.markTokenEnd();
    const int c = skipBlanksAndComments(file);
    file.markToken(c);
    int token = punctuationToken(c);
    if (token == TOK_NAME) token = scanWordOrNumber(file, c);
    t.code = token;
    return token;
}

std::string describeToken(const SceneFile& file) {
    const Tokens& t = file.reader().tokens;
    switch (t.code) {
    case TOK_EOF: return "the end of the file";
    case TOK_LBRACE: return "'{'";
    case TOK_RBRACE: return "'}'";
    case TOK_LANGLE: return "'<'";
    case TOK_RANGLE: return "'>'";
    case TOK_HASH: return "'#'";
    case TOK_QUOTE: return "'\"'";
    default: {
        std::string text(1, '\'');
        text.append(t.text, t.textLength);
        text += '\'';
        return text;
    }
    }
}

std::string cutWord(const SceneFile& file) {
    const Tokens& t = file.reader().tokens;
    if (t.textLength == 0 || !(classOf(static_cast<unsigned char>(t.text[0])) & kWordStart)) return std::string();
    const std::span<const unsigned char> ahead = file.ahead();
    if (ahead.empty() || ahead[0] < 0x80) return std::string();
    std::string word(t.text, t.textLength);
    for (std::size_t k = 0; k < ahead.size() && k < kMaxToken && (ahead[k] >= 0x80 || (classOf(ahead[k]) & kWordTail));
         ++k)
        word += static_cast<char>(ahead[k]);
    return word;
}

// ---- Reading operations ----

std::string readString(SceneFile& file) {
    Tokens& t = file.reader().tokens;
    t.numberMode = NUM_DECIMAL;
    if (readToken(file) != TOK_QUOTE) {
        const bool word = t.code != TOK_EOF && t.textLength > 0;
        expected(file, " string expected", word ? "; write \"" + std::string(t.text) + "\"" : std::string());
    }
    const Spot opening = file.tokenSpot();
    int c = skipBlanks(file, file.get());
    if (c == '"') { // the empty string is '"', the token '"', '"'
        t.string[0] = '\0';
        if (readToken(file) != TOK_QUOTE)
            parseError(file, " '\"' string delimiter expected",
                       "expected '\"' after '\"\"' (the empty string is written \"\"\"), got " + describeToken(file));
        return std::string();
    }
    std::size_t n = 0;
    while (isStringCharacter(c)) {
        if (n == kMaxToken) parseError(file, " token too long", "a string longer than 255 characters", opening);
        t.string[n++] = static_cast<char>(c);
        c = file.get();
    }
    while (n > 0 && (t.string[n - 1] == ' ' || t.string[n - 1] == '\t')) --n;
    t.string[n] = '\0';
    if (skipBlanks(file, c) != '"')
        parseError(file, " '\"' string delimiter expected", "missing '\"' at the end of the string", opening);
    return std::string(t.string, n);
}

Color readColor(SceneFile& file) {
    Tokens& t = file.reader().tokens;
    t.numberMode = NUM_DECIMAL;
    if (readToken(file) == TOK_HASH) {
        readToken(file);
        if (const NamedColor* declared = file.reader().colors.find(std::string_view(t.text, t.textLength)))
            return declared->color;
        const bool named = t.code != TOK_NUMBER && t.textLength > 0;
        parseError(file, " Color declaration not found",
                   named ? "no colour declared as '" + std::string(t.text) + "'" + nearestColorName(file, t.text)
                         : "expected the name of a declared colour after '#', got " + describeToken(file));
    }
    if (t.code != TOK_NUMBER) expected(file, " Red component expected");
    ReadingValue reading(t, Tokens::Value::Colour);
    checkDecimalRange(file);
    Color colour;
    colour.red = t.decimal;
    colour.green = expectDecimal(file, " Green component expected");
    colour.blue = expectDecimal(file, " Blue component expeced");
    return colour;
}

double readDecimal(SceneFile& file) { return readValue(file, " Decimal value expected"); }

int readInteger(SceneFile& file) {
    const Tokens& t = file.reader().tokens;
    file.reader().tokens.numberMode = NUM_INTEGER;
    expectNumber(file, " Integer value expected");
    if (!t.integerInRange)
        parseError(file, " number out of range",
                   format("number '%s' is out of range: an integer lies from %d to %d", t.text, INT_MIN, INT_MAX));
    return t.integer;
}

Vector readVector(SceneFile& file) {
    Tokens& t = file.reader().tokens;
    t.numberMode = NUM_DECIMAL;
    if (readToken(file) != TOK_LANGLE) expected(file, " Opening backet '<' expected before x component");
    const Spot opening = file.tokenSpot();
    t.vectorLine = opening.line;
    t.vectorLineStart = opening.lineStart;
    t.vectorAt = opening.at;
    ReadingValue reading(t, Tokens::Value::Vector);
    static const char* const kComponents[] = {" x component expected", " y component expected",
                                              " z componente expected"};
    Vector vector{0.0, 0.0, 0.0};
    double* const components[] = {&vector.x, &vector.y, &vector.z};
    for (int i = 0; i < 3; ++i) {
        if (readToken(file) != TOK_NUMBER) {
            if (t.code == TOK_RANGLE)
                parseError(file, kComponents[i], format("the vector ends after %d component%s: write <x y z>", i,
                                                        i == 1 ? "" : "s"));
            expected(file, kComponents[i]);
        }
        checkDecimalRange(file);
        *components[i] = t.decimal;
    }
    if (readToken(file) != TOK_RANGLE) {
        if (t.code == TOK_NUMBER)
            parseError(file, " Closing bracket '>' expected after z component",
                       "a vector has three components, this is a fourth: write <x y z>");
        expected(file, " Closing bracket '>' expected after z component");
    }
    return vector;
}

// ---- Errors ----

void parseError(const SceneFile& at, const std::string& lead, const char* message, const std::string& what,
                Spot spot) {
    const Tokens& t = at.reader().tokens;
    std::string report = lead;
    report += format("\n Parser Error - line: %d", t.lineCount);
    if (message && *message) {
        report += " - ";
        report += message;
    }
    report += "\n";
    // The fault stands in the file whose token was read last (an included one, maybe).
    const SceneFile& file = t.file ? *t.file : at;
    if (spot.line == 0) spot = t.code == TOK_EOF ? file.tokenEnd() : file.tokenSpot();
    FatalError error{-1, std::move(report), false, diagnosticAt(file, spot, what)};
    error.file = file.path();
    error.line = spot.line;
    error.column = spot.line > 0 ? spot.column() : 0;
    error.message = what;
    throw error;
}

void parseError(const SceneFile& file, const char* message, const std::string& what, Spot spot) {
    parseError(file, std::string(), message, what, spot);
}

void syntaxError(const SceneFile& file, const std::string& lead, const char* message) {
    std::string what = message ? message : "";
    what.erase(0, what.find_first_not_of(' '));
    parseError(file, lead, message, what.empty() ? "syntax error" : what, Spot{});
}

void syntaxError(const SceneFile& file, const char* message) { syntaxError(file, std::string(), message); }

} // namespace korvel
