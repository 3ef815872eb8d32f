// lexer.h - tokens of the scene language, the keyword table and the reading operations
// every block reader shares.
//
// The lexer state is global and shared by every file of one scene: an included file is
// read with the same state, so `comptligne` counts on across files.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "scene/records.h"

namespace korvel {

// Token codes (the value of mot_cle); keywords carry their table code.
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

// Number conversion modes (type_motcle). Anything but NUM_DECIMAL converts as an integer.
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
};

// One entry of the keyword table.
struct MotCle {
    const char* text;
    int code;
};

constexpr int kKeywordCount = 86;
extern const MotCle liste_motcle[kKeywordCount];

// Longest word, number or string text the lexer keeps.
constexpr std::size_t kMaxToken = 255;

// ---- Lexer state. ----
extern int comptligne;                  /**< current line, 1 at the start of a parse; counts across includes */
extern int mot_cle;                     /**< code of the last token */
extern char chaine[kMaxToken + 1];      /**< text of the last word or number; empty after other tokens */
extern signed char type_motcle;         /**< number mode: NUM_DECIMAL, anything else reads integers */
extern double val_DBL;                  /**< last number read in decimal mode */
extern int val_INT;                     /**< last number read in integer mode */
extern char strTemp[kMaxToken + 1];     /**< last string read by Lire_Chaine */
extern Color rvb_tmp;                   /**< last colour read by Lire_RVB */
extern Vector vect_tmp;                 /**< last vector read by Lire_Vecteur */

// Puts the lexer state back to its start values (line 1, empty texts, mode 0).
void resetLexerState();

// An open scene file, read in large blocks with one character of push-back.
class SceneFile {
public:
    SceneFile() = default;
    SceneFile(const SceneFile&) = delete;
    SceneFile& operator=(const SceneFile&) = delete;
    ~SceneFile();

    // Opens `path` for reading (closing the file open before); false when it cannot be opened.
    bool open(const std::string& path);

    // Next character (0..255), or EOF at the end of the file.
    int get() { return pos_ < end_ ? buffer_[pos_++] : refill(); }
    // Pushes back the character the last get() returned (never EOF).
    void unget() { --pos_; }

private:
    int refill();

    std::FILE* file_ = nullptr;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
};

// Reads the next token into mot_cle (and chaine, val_DBL or val_INT) and returns its code.
int Lire_MotCle(SceneFile& file);
// Looks chaine up in liste_motcle: the first entry equal to it, or TOK_NAME.
int Trouve_MotCle();
// A string: '"', one token, '"'; the token's text goes to strTemp.
void Lire_Chaine(SceneFile& file);
// A colour: three finite numbers, or '#' and the name of a declared colour; into rvb_tmp.
void Lire_RVB(SceneFile& file);
// One decimal into val_DBL, finite as Lire_Valeur reads it.
void Lire_Decimal(SceneFile& file);
// The next token as a decimal value into val_DBL: a number, else `message`; a number
// beyond the range of a double (1e999) stops with " number out of range". Every decimal
// the blocks keep (decimals, vector and colour components, declared colours) is read so,
// which keeps infinities and not-a-numbers out of the scene.
void Lire_Valeur(SceneFile& file, const char* message);
// Stops with " number out of range" unless val_DBL is finite.
void checkDecimalRange();
// One integer into val_INT.
void Lire_Entier(SceneFile& file);
// A vector '<' x y z '>' of finite numbers into vect_tmp.
void Lire_Vecteur(SceneFile& file);

// Ends the parse with the parser error report for the current line.
[[noreturn]] void yyerror(const char* message);
// The same, with text that comes before the report.
[[noreturn]] void yyerror(const std::string& lead, const char* message);

} // namespace korvel
