// lexer.cpp - tokens, the keyword table, the reading operations and the error report.
#include "parser/lexer.h"
#include "parser/colors.h"
#include "scene/error.h"
#include "scene/scene.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace korvel {

const MotCle liste_motcle[kKeywordCount] = {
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
};

int comptligne = 1;
int mot_cle = 0;
char chaine[kMaxToken + 1] = {};
signed char type_motcle = 0;
double val_DBL = 0.0;
int val_INT = 0;
char strTemp[kMaxToken + 1] = {};
Color rvb_tmp{0.0, 0.0, 0.0};
Vector vect_tmp{0.0, 0.0, 0.0};

namespace {

std::size_t chaineLength = 0; // length of the text in chaine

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

constexpr ClassTable kClasses;

inline unsigned char classOf(int c) { return kClasses.of[c + 1]; }

// The keyword table grouped by text length, each group in table order, so a lookup
// compares only the keywords of the word's length and still finds the first match.
constexpr std::size_t kLongestKeyword = 19;

struct KeywordIndex {
    int first[kLongestKeyword + 2] = {}; // group of length n: order[first[n]] .. order[first[n + 1] - 1]
    int order[kKeywordCount] = {};
    std::size_t length[kKeywordCount] = {};
    KeywordIndex() {
        int count[kLongestKeyword + 2] = {};
        for (int i = 0; i < kKeywordCount; ++i) {
            length[i] = std::strlen(liste_motcle[i].text);
            ++count[length[i]];
        }
        int at = 0;
        for (std::size_t n = 0; n <= kLongestKeyword + 1; ++n) {
            first[n] = at;
            if (n <= kLongestKeyword) at += count[n];
        }
        int fill[kLongestKeyword + 1] = {};
        for (std::size_t n = 0; n <= kLongestKeyword; ++n) fill[n] = first[n];
        for (int i = 0; i < kKeywordCount; ++i) order[fill[length[i]]++] = i;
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
    double value = 0.0;
    std::from_chars_result result = std::from_chars(p, end, value);
    if (result.ec == std::errc()) return value;
    if (result.ec == std::errc::result_out_of_range) return std::strtod(text, nullptr);
    return 0.0;
}

void expectNumber(SceneFile& file, const char* message) {
    if (Lire_MotCle(file) != TOK_NUMBER) yyerror(message);
}

// The next token as a decimal value: a number (else `message`) with a finite value.
void expectDecimal(SceneFile& file, const char* message) {
    expectNumber(file, message);
    checkDecimalRange();
}

} // namespace

void checkDecimalRange() {
    if (!std::isfinite(val_DBL)) yyerror(" number out of range");
}

void Lire_Valeur(SceneFile& file, const char* message) {
    type_motcle = NUM_DECIMAL;
    expectDecimal(file, message);
}

void resetLexerState() {
    comptligne = 1;
    mot_cle = 0;
    chaine[0] = '\0';
    chaineLength = 0;
    type_motcle = 0;
    val_DBL = 0.0;
    val_INT = 0;
    strTemp[0] = '\0';
    rvb_tmp = Color{0.0, 0.0, 0.0};
    vect_tmp = Vector{0.0, 0.0, 0.0};
}

// ---- SceneFile ----

static constexpr std::size_t kReadBlock = std::size_t{1} << 16;

bool SceneFile::open(const std::string& path) {
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "r");
    if (!file_) return false;
    if (!buffer_) buffer_ = std::make_unique<unsigned char[]>(kReadBlock);
    pos_ = end_ = 0;
    atEnd_ = false;
    return true;
}

SceneFile::~SceneFile() {
    if (file_) std::fclose(file_);
}

int SceneFile::refill() {
    if (atEnd_ || !file_) return EOF;
    end_ = std::fread(buffer_.get(), 1, kReadBlock, file_);
    if (end_ == 0) {
        pos_ = 0;
        atEnd_ = true;
        return EOF;
    }
    pos_ = 1;
    return buffer_[0];
}

// ---- Tokens ----

int Trouve_MotCle() {
    int code = TOK_NAME;
    if (chaineLength <= kLongestKeyword) {
        const KeywordIndex& index = keywordIndex();
        for (int k = index.first[chaineLength]; k < index.first[chaineLength + 1]; ++k) {
            const MotCle& entry = liste_motcle[index.order[k]];
            if (std::memcmp(entry.text, chaine, chaineLength) == 0) {
                code = entry.code;
                break;
            }
        }
    }
    mot_cle = code;
    return code;
}

namespace {

// Skips blanks and comments; returns the first character of the next token (or EOF),
// counting the line feeds on the way.
int skipBlanksAndComments(SceneFile& file) {
    for (;;) {
        int c = file.get();
        while (classOf(c) & kBlank) {
            if (c == '\n') ++comptligne;
            c = file.get();
        }
        if (c == ';') { // comment to the end of the line
            do c = file.get();
            while (c != '\n' && c != EOF);
            if (c == '\n') ++comptligne;
            continue;
        }
        if (c == '[') { // comment up to the next ']'
            do {
                c = file.get();
                if (c == '\n') ++comptligne;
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
    const unsigned char cls = classOf(c);
    if (!(cls & (kWordStart | kNumberStart)))
        yyerror(format("\n Syntaxic analyser stopped on character: '%c'", c) + "\n Please review the script", "");
    const unsigned char tail = (cls & kWordStart) ? kWordTail : kNumberTail;
    std::size_t n = 0;
    chaine[n++] = static_cast<char>(c);
    for (;;) {
        c = file.get();
        if (!(classOf(c) & tail)) break;
        if (n == kMaxToken) yyerror(" token too long");
        chaine[n++] = static_cast<char>(c);
    }
    if (c != EOF) file.unget();
    chaine[n] = '\0';
    chaineLength = n;
    if (tail == kWordTail) return Trouve_MotCle();
    if (type_motcle == NUM_DECIMAL)
        val_DBL = toDecimal(chaine, n);
    else
        val_INT = static_cast<int>(std::strtol(chaine, nullptr, 10));
    return TOK_NUMBER;
}

} // namespace

int Lire_MotCle(SceneFile& file) {
    chaine[0] = '\0';
    chaineLength = 0;
    const int c = skipBlanksAndComments(file);
    int token = punctuationToken(c);
    if (token == TOK_NAME) token = scanWordOrNumber(file, c);
    mot_cle = token;
    return token;
}

// ---- Reading operations ----

void Lire_Chaine(SceneFile& file) {
    type_motcle = NUM_DECIMAL;
    if (Lire_MotCle(file) != TOK_QUOTE) yyerror(" string expected");
    Lire_MotCle(file);
    std::memcpy(strTemp, chaine, chaineLength + 1);
    if (Lire_MotCle(file) != TOK_QUOTE) yyerror(" '\"' string delimiter expected");
}

void Lire_RVB(SceneFile& file) {
    type_motcle = NUM_DECIMAL;
    if (Lire_MotCle(file) == TOK_HASH) {
        Lire_MotCle(file);
        if (const NamedColor* declared = findColor(std::string_view(chaine, chaineLength))) {
            rvb_tmp = declared->color;
            return;
        }
        yyerror(" Color declaration not found");
    }
    if (mot_cle != TOK_NUMBER) yyerror(" Red component expected");
    checkDecimalRange();
    rvb_tmp.red = val_DBL;
    expectDecimal(file, " Green component expected");
    rvb_tmp.green = val_DBL;
    expectDecimal(file, " Blue component expeced");
    rvb_tmp.blue = val_DBL;
}

void Lire_Decimal(SceneFile& file) { Lire_Valeur(file, " Decimal value expected"); }

void Lire_Entier(SceneFile& file) {
    type_motcle = NUM_INTEGER;
    expectNumber(file, " Integer value expected");
}

void Lire_Vecteur(SceneFile& file) {
    type_motcle = NUM_DECIMAL;
    if (Lire_MotCle(file) != TOK_LANGLE) yyerror(" Opening backet '<' expected before x component");
    expectDecimal(file, " x component expected");
    vect_tmp.x = val_DBL;
    expectDecimal(file, " y component expected");
    vect_tmp.y = val_DBL;
    expectDecimal(file, " z componente expected");
    vect_tmp.z = val_DBL;
    if (Lire_MotCle(file) != TOK_RANGLE) yyerror(" Closing bracket '>' expected after z component");
}

// ---- Errors ----

void yyerror(const std::string& lead, const char* message) {
    std::string report = lead;
    report += format("\n Parser Error - line: %d", comptligne);
    if (message && *message) {
        report += " - ";
        report += message;
    }
    report += "\n";
    fatal(-1, std::move(report));
}

void yyerror(const char* message) { yyerror(std::string(), message); }

} // namespace korvel
