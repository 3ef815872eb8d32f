// Tokens, keyword lookup, number conversion, comments, line counting and the reading
// operations of the scene language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "parser/lexer.h"
#include "parser/reader.h"
#include "scene/arena.h"
#include "parser/scene_fixture.h"

using namespace korvel;
using korvel::testing_support::parserError;

namespace {

// The reader holds the token state, and the scene file reads through it. The members must stay in
// this order, because members are built in declaration order: reader_ needs arena_ and options,
// and file_ needs reader_.
class ParserLexerTest : public korvel::testing_support::SceneTest {
protected:
    // Opens `text` as a scene file for direct calls of the lexer.
    void open(const std::string& text) { ASSERT_TRUE(file_.open(write("tokens.kvl", text))); }

    // Runs `step`; the report of the parser error it raises, or "" when it returns.
    static std::string errorOf(const std::function<void()>& step) {
        try {
            step();
        } catch (const FatalError& error) {
            // Every parser error raised in these tests must carry status -1.
            EXPECT_EQ(error.status, -1);
            return error.report;
        }
        // A step that returns gives "", which fails any comparison with a parserError report.
        return "";
    }

    // Forgets what the lexer read so far, the line count included.
    void resetTokens() { reader_.tokens = Tokens{}; }

    // Returned by reference, so a test can set numberMode or sentinel values before reading a
    // token.
    Tokens& tokens() { return reader_.tokens; }

    Arena arena_;
    Reader reader_{arena_, options};
    SceneFile file_{reader_};
};

// Linear lookup over the table in order, first match wins: what keywordCode must equal.
int linearLookup(const std::string& word) {
    // Words that match no entry, case differences included, come back as TOK_NAME.
    for (const Keyword& entry : kKeywords)
        if (word == entry.text) return entry.code;
    return TOK_NAME;
}

TEST_F(ParserLexerTest, KeywordTableHoldsEightyEightEntriesAndSynonyms) {
    // Pins the size of the table and the position and code of one entry, so the table can't be
    // reordered or resized without notice.
    ASSERT_EQ(kKeywordCount, 88);
    EXPECT_STREQ(kKeywords[0].text, "camera");
    EXPECT_STREQ(kKeywords[81].text, "scale");
    EXPECT_EQ(kKeywords[81].code, 1003);

    struct Case {
        const char* word;
        int code;
    } cases[] = {
        {"jitter", 205},         {"aa_jitter", 205},      {"display", 202},   {"resolution", 202},
        {"antialiasing", 206},   {"aa_type", 206},        {"patch", 902},     {"smooth_triangle", 903},
        {"include", 4},          {"declare", 5},          {"modify", 1000},   {"camera_index", 115},
        {"mesh", KW_MESH},       {"file", KW_FILE},       {"rotate", KW_ROTATE}, {"scale", KW_SCALE},
        {"translate", KW_TRANSLATE}, {"smooth", KW_SMOOTH}, {"object", KW_OBJECT}, {"instance", KW_INSTANCE},
        {"Camera", TOK_NAME},    {"CAMERA", TOK_NAME},    {"camer", TOK_NAME}, {"cameras", TOK_NAME},
        {"scene.kvl", TOK_NAME}, {"c:\\dir\\a", TOK_NAME}, {"a", TOK_NAME},
    };
    std::string text;
    // Every word goes into one file separated by spaces and is read back in order. The last read
    // must then find the end of the file.
    for (const Case& one : cases) text += std::string(one.word) + " ";
    open(text);
    for (const Case& one : cases) {
        SCOPED_TRACE(one.word);
        EXPECT_EQ(readToken(file_), one.code);
        EXPECT_EQ(tokens().code, one.code);
        EXPECT_STREQ(tokens().text, one.word);
    }
    EXPECT_EQ(readToken(file_), TOK_EOF);
}

TEST_F(ParserLexerTest, KeywordLookupEqualsLinearFirstMatch) {
    // Every keyword, and near misses of each (prefixes, one more letter, other case).
    std::vector<std::string> words;
    for (const Keyword& entry : kKeywords) {
        std::string word = entry.text;
        words.push_back(word);
        // The near misses replace the last letter with x, add an s, and capitalise the first
        // letter ("camera" becomes "camerx", "cameras" and "Camera"). A near miss may itself be a
        // keyword, which is why the expected result comes from the linear lookup and not a fixed
        // TOK_NAME.
        words.push_back(word.substr(0, word.size() - 1) + "x");
        words.push_back(word + "s");
        std::string upper = word;
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        words.push_back(upper);
    }
    std::string text;
    for (const std::string& word : words) text += word + "\n";
    open(text);
    for (const std::string& word : words) {
        SCOPED_TRACE(word);
        EXPECT_EQ(readToken(file_), linearLookup(word));
    }
}

TEST_F(ParserLexerTest, PunctuationTokensLeaveTheTextEmpty) {
    open("{ } < > # \" name");
    // Each punctuation token, and the end of the file below, leaves the token text empty. A name
    // read after punctuation still gets its text.
    for (int expected : {TOK_LBRACE, TOK_RBRACE, TOK_LANGLE, TOK_RANGLE, TOK_HASH, TOK_QUOTE}) {
        EXPECT_EQ(readToken(file_), expected);
        EXPECT_STREQ(tokens().text, "");
    }
    EXPECT_EQ(readToken(file_), TOK_NAME);
    EXPECT_STREQ(tokens().text, "name");
    EXPECT_EQ(readToken(file_), TOK_EOF);
    EXPECT_STREQ(tokens().text, "");
}

TEST_F(ParserLexerTest, WordsStopAtOtherCharactersWhichArePushedBack) {
    // The backslash is one character in the file. A word runs through letters, digits, '_', '.',
    // '\' and ':'. A number token keeps its trailing sign as text: "-4+" has the value -4.
    open("abc{x_1.2\\:y<12.5e3>-4+");
    tokens().numberMode = NUM_DECIMAL;
    EXPECT_EQ(readToken(file_), TOK_NAME);
    EXPECT_STREQ(tokens().text, "abc");
    EXPECT_EQ(readToken(file_), TOK_LBRACE);
    EXPECT_EQ(readToken(file_), TOK_NAME);
    EXPECT_STREQ(tokens().text, "x_1.2\\:y");
    EXPECT_EQ(readToken(file_), TOK_LANGLE);
    EXPECT_EQ(readToken(file_), TOK_NUMBER);
    EXPECT_STREQ(tokens().text, "12.5e3");
    EXPECT_EQ(tokens().decimal, 12500.0);
    EXPECT_EQ(readToken(file_), TOK_RANGLE);
    EXPECT_EQ(readToken(file_), TOK_NUMBER);
    EXPECT_STREQ(tokens().text, "-4+");
    EXPECT_EQ(tokens().decimal, -4.0);
    EXPECT_EQ(readToken(file_), TOK_EOF);
}

// Any mode other than NUM_DECIMAL, 0 included, is checked as an integer conversion. An integer
// stops at the first character that isn't a digit, so "12.7" gives 12 and "1e3" gives 1. A text
// with no number in it, such as "-." or "+-5", gives 0.
TEST_F(ParserLexerTest, NumberModes) {
    struct Case {
        const char* text;
        signed char mode;
        double decimal;
        int integer;
    } cases[] = {
        {"12.7", NUM_INTEGER, 0, 12}, {"1e3", NUM_INTEGER, 0, 1},     {"1e3", NUM_DECIMAL, 1000, 0},
        {".5", NUM_DECIMAL, 0.5, 0},   {"1-2", NUM_DECIMAL, 1, 0},     {"1-2", NUM_INTEGER, 0, 1},
        {"+5", NUM_DECIMAL, 5, 0},     {"+5", NUM_INTEGER, 0, 5},      {"-.", NUM_DECIMAL, 0, 0},
        {"+-5", NUM_DECIMAL, 0, 0},    {"-e5", NUM_DECIMAL, 0, 0},      {"-7", 0, 0, -7},
        {"1e", NUM_DECIMAL, 1, 0},     {"2.5e+", NUM_DECIMAL, 2.5, 0}, {"1e999", NUM_DECIMAL, HUGE_VAL, 0},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(std::string(one.text) + " mode " + std::to_string(one.mode));
        open(std::string(one.text) + " ");
        tokens().numberMode = one.mode;
        // These sentinels show which of the two values the conversion wrote.
        tokens().decimal = -99.0;
        tokens().integer = -99;
        ASSERT_EQ(readToken(file_), TOK_NUMBER);
        EXPECT_STREQ(tokens().text, one.text);
        if (one.mode == NUM_DECIMAL) {
            EXPECT_EQ(tokens().decimal, one.decimal);
            EXPECT_EQ(tokens().integer, -99); // the other mode's value is left alone
        } else {
            EXPECT_EQ(tokens().integer, one.integer);
            EXPECT_EQ(tokens().decimal, -99.0);
        }
    }
}

TEST_F(ParserLexerTest, NumberConversionMatchesTheCLibrary) {
    // Random texts over the characters a number token can hold.
    const char alphabet[] = "0123456789+-.eE";
    // A fixed seed makes the same texts on every run.
    std::mt19937 random(12345);
    std::vector<std::string> texts = {"0.1", "1e-320", "4.9e-324", "1.7976931348623157e308", "123456789012345678901",
                                      "0.30000000000000004", "9007199254740993", "1e-400", "-0", "00.00e00"};
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 14);
        // The texts are 1 to 14 characters long. The first character is one of 13 (digits, signs
        // and point), and the rest are drawn from all 15, including e and E.
        text += "0123456789+-."[random() % 13]; // a number starts with a digit, a sign or '.'
        for (int k = 1; k < length; ++k) text += alphabet[random() % 15];
        texts.push_back(text);
    }
    std::string decimalText;
    for (const std::string& text : texts) decimalText += text + "\n";
    open(decimalText);
    tokens().numberMode = NUM_DECIMAL;
    for (const std::string& text : texts) {
        ASSERT_EQ(readToken(file_), TOK_NUMBER);
        const double expected = std::strtod(text.c_str(), nullptr);
        // Comparing the bits catches what == would miss, such as -0 against 0, so "-0" must give
        // negative zero exactly like strtod.
        ASSERT_EQ(std::memcmp(&tokens().decimal, &expected, sizeof expected), 0) << text << " gave " << tokens().decimal;
    }
    open(decimalText);
    tokens().numberMode = NUM_INTEGER;
    for (const std::string& text : texts) {
        ASSERT_EQ(readToken(file_), TOK_NUMBER);
        // The expected value is strtol's long result narrowed to int.
        ASSERT_EQ(tokens().integer, static_cast<int>(std::strtol(text.c_str(), nullptr, 10))) << text;
    }
}

TEST_F(ParserLexerTest, PlainDecimalsOfEveryLengthMatchTheCLibrary) {
    // A sign, up to 18 digits with a point anywhere (or none), then maybe more number
    // characters: the plain decimals of a scene, around the length where exact arithmetic
    // stops being enough.
    std::mt19937 random(2024);
    std::vector<std::string> texts = {"-0", "-0.0", "0.", ".0", "-.5", "5.", "1.5.3", "1.5-2", "2.5e", "2.5e+",
                                      "999999999999999", "9999999999999999", "0.000000000000001",
                                      "0.0000000000000001", "123456789012345.", "1234567890123456.7"};
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 2 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 18);
        // The point goes before the digit at index point. With 3 digits, point 0 gives ".123",
        // point 3 gives "123.", and -1 gives no point at all.
        const int point = static_cast<int>(random() % (digits + 2)) - 1; // before the digit at `point`; -1 none
        for (int k = 0; k < digits; ++k) {
            if (k == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        if (point == digits) text += '.';
        // One text in four gets one more number character, so malformed endings such as "1.5.3" or
        // "2.5e" are also compared against strtod.
        if (random() % 4 == 0) text += "+-.eE0"[random() % 6];
        texts.push_back(text);
    }
    std::string decimalText;
    for (const std::string& text : texts) decimalText += text + "\n";
    open(decimalText);
    tokens().numberMode = NUM_DECIMAL;
    for (const std::string& text : texts) {
        ASSERT_EQ(readToken(file_), TOK_NUMBER);
        const double expected = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&tokens().decimal, &expected, sizeof expected), 0) << text << " gave " << tokens().decimal;
    }
}

TEST_F(ParserLexerTest, SlashStopsTheAnalyser) {
    open("camera\n  /x");
    EXPECT_EQ(readToken(file_), 100);
    EXPECT_EQ(errorOf([&] { readToken(file_); }),
              "\n Syntaxic analyser stopped on character: '/'\n Please review the script" + parserError(2, ""));
}

TEST_F(ParserLexerTest, CommentsCountTheirLines) {
    struct Case {
        const char* text;
        int line; // line of the word after the comment
    } cases[] = {
        {"; a comment\nword", 2},
        {"[ one\ntwo\nthree ]word", 3},
        {"[ ; not a line comment ]word", 1},
        {"[a]\n\n;x\n[\n]word", 5},
        {"\r\n\t\v\f word", 2},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.text);
        // The line count is part of the token state and carries over between opened files unless
        // it is cleared.
        resetTokens();
        open(one.text);
        EXPECT_EQ(readToken(file_), TOK_NAME);
        EXPECT_STREQ(tokens().text, "word");
        EXPECT_EQ(tokens().lineCount, one.line);
        EXPECT_EQ(readToken(file_), TOK_EOF);
    }
}

TEST_F(ParserLexerTest, EndOfFileInsideACommentEndsIt) {
    for (const char* text : {"camera ; no line feed", "camera [ never closed\n"}) {
        SCOPED_TRACE(text);
        resetTokens();
        open(text);
        EXPECT_EQ(readToken(file_), 100);
        // Once the end of the file is reached, reading again keeps returning TOK_EOF.
        EXPECT_EQ(readToken(file_), TOK_EOF);
        EXPECT_EQ(readToken(file_), TOK_EOF);
    }
}

TEST_F(ParserLexerTest, TokensLongerThan255CharactersStop) {
    const std::string longest(255, 'a');
    // 255 characters is the most a token may hold, for names and numbers alike. The third word has
    // a 256th character, 'b', and that raises the error.
    open(longest + " " + std::string(255, '1') + " " + longest + "b");
    tokens().numberMode = NUM_INTEGER;
    EXPECT_EQ(readToken(file_), TOK_NAME);
    EXPECT_EQ(std::string(tokens().text), longest);
    EXPECT_EQ(readToken(file_), TOK_NUMBER);
    EXPECT_EQ(std::strlen(tokens().text), 255u);
    EXPECT_EQ(errorOf([&] { readToken(file_); }), parserError(1, " token too long"));

    // The number mode is still NUM_INTEGER here, and a number of 256 digits fails the same way.
    open(std::string(256, '7'));
    EXPECT_EQ(errorOf([&] { readToken(file_); }), parserError(1, " token too long"));
}

TEST_F(ParserLexerTest, TokensAcrossTheReadBlockBoundary) {
    // The file is read in blocks of 64 KiB: words and numbers that straddle a block end,
    // or end exactly on it, come out whole and the pushed-back character is not lost.
    for (std::size_t pad : {65530u, 65536u - 6u, 65536u - 7u, 65536u - 1u}) {
        SCOPED_TRACE(pad);
        resetTokens();
        open(std::string(pad, ' ') + "vertex{12.5>");
        tokens().numberMode = NUM_DECIMAL;
        // 801 is the code for "vertex", which must come out whole even when split across two
        // blocks.
        EXPECT_EQ(readToken(file_), 801);
        EXPECT_EQ(readToken(file_), TOK_LBRACE);
        EXPECT_EQ(readToken(file_), TOK_NUMBER);
        EXPECT_EQ(tokens().decimal, 12.5);
        EXPECT_EQ(readToken(file_), TOK_RANGLE);
        EXPECT_EQ(readToken(file_), TOK_EOF);
    }
}

TEST_F(ParserLexerTest, Strings) {
    open("\"fuzzy\" \"camera\" \"12\" \"\" x");
    EXPECT_EQ(readString(file_), "fuzzy");
    EXPECT_STREQ(tokens().string, "fuzzy");
    EXPECT_EQ(readString(file_), "camera"); // a keyword inside quotes is its text
    EXPECT_STREQ(tokens().string, "camera");
    EXPECT_EQ(readString(file_), "12");
    EXPECT_STREQ(tokens().string, "12");
    // The fourth string is two quotes followed by x. As the next test shows, the empty string
    // needs a third quote, so this one fails.
    EXPECT_EQ(errorOf([&] { readString(file_); }), parserError(1, " '\"' string delimiter expected"));

    open("word");
    EXPECT_EQ(errorOf([&] { readString(file_); }), parserError(1, " string expected"));
}

TEST_F(ParserLexerTest, StringsHoldAnyPrintableCharacterButTheQuote) {
    struct Case {
        const char* text;
        const char* string; // what readString reads, or null when it stops
        const char* message;
        int line; // the line the lexer stands on afterwards, or of the report
    } cases[] = {
        {"\"renders/final-1\"", "renders/final-1", nullptr, 1},
        {"\"lib/my colors.kvl\"", "lib/my colors.kvl", nullptr, 1},
        {"\"caf\xC3\xA9 (2).kvl\"", "caf\xC3\xA9 (2).kvl", nullptr, 1},
        {"\"  fuzzy\t \"", "fuzzy", nullptr, 1},            // blanks next to the quotes are not part of it
        {"\"\nfuzzy\n\"", "fuzzy", nullptr, 3},             // nor line breaks, which are counted
        {"\"a;b[c]\"", "a;b[c]", nullptr, 1},               // no comments inside quotes
        {"\"\"\"", "", nullptr, 1},                          // the empty string takes a third quote
        {"\"\" x", nullptr, " '\"' string delimiter expected", 1},
        {"\"open\n}", nullptr, " '\"' string delimiter expected", 2},
        {"\"open", nullptr, " '\"' string delimiter expected", 1},
        {"\"tab\x01\"", nullptr, " '\"' string delimiter expected", 1},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.text);
        resetTokens();
        open(one.text);
        std::string read;
        const std::string error = errorOf([&] { read = readString(file_); });
        if (one.string) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(read, one.string);
            EXPECT_EQ(tokens().lineCount, one.line);
        } else {
            EXPECT_EQ(error, parserError(one.line, one.message));
        }
    }
    // 255 characters between quotes are accepted, and 256 raise the same error as a token that is
    // too long.
    open("\"" + std::string(255, 's') + "\" \"" + std::string(256, 's') + "\"");
    EXPECT_EQ(readString(file_), std::string(255, 's'));
    EXPECT_EQ(errorOf([&] { readString(file_); }), parserError(1, " token too long"));
}

TEST_F(ParserLexerTest, ColoursByValueAndByReference) {
    // The latest declaration of a name is the one found.
    reader_.colors.declare("red", Color{1.0, 0.0, 0.0});
    // The second declaration of red is the one a reference finds, giving red 0.5.
    reader_.colors.declare("red", Color{0.5, 0.0, 0.0});

    // A colour is either three decimals or '#' followed by a declared name, with any blanks in
    // between. "blue" was never declared.
    open("0.1 0.2 0.3  #   red  # blue");
    const Color byValue = readColor(file_);
    EXPECT_EQ(byValue.red, 0.1);
    EXPECT_EQ(byValue.green, 0.2);
    EXPECT_EQ(byValue.blue, 0.3);
    const Color byReference = readColor(file_);
    EXPECT_EQ(byReference.red, 0.5);
    EXPECT_EQ(byReference.green, 0.0);
    EXPECT_EQ(errorOf([&] { readColor(file_); }), parserError(1, " Color declaration not found"));

    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"red", " Red component expected"},
        {"1 {", " Green component expected"},
        {"1 1 >", " Blue component expeced"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.text);
        open(one.text);
        EXPECT_EQ(errorOf([&] { readColor(file_); }), parserError(1, one.message));
    }
}

TEST_F(ParserLexerTest, VectorsDecimalsAndIntegers) {
    open("< 1 -2.5 3e1 > 7.9 12.7");
    const Vector vector = readVector(file_);
    EXPECT_EQ(vector.x, 1.0);
    EXPECT_EQ(vector.y, -2.5);
    EXPECT_EQ(vector.z, 30.0);
    EXPECT_EQ(readDecimal(file_), 7.9);
    EXPECT_EQ(tokens().decimal, 7.9);
    EXPECT_EQ(readInteger(file_), 12);
    EXPECT_EQ(tokens().integer, 12);
    // readInteger switches the number mode to integer by itself, after readDecimal had used
    // decimal mode.
    EXPECT_EQ(tokens().numberMode, NUM_INTEGER);

    struct Case {
        const char* text;
        std::function<void(SceneFile&)> read;
        const char* message;
    } cases[] = {
        {"<1-2 3>", readVector, " z componente expected"},
        {"1 2 3>", readVector, " Opening backet '<' expected before x component"},
        {"< x", readVector, " x component expected"},
        {"< 1 >", readVector, " y component expected"},
        {"< 1 2 3 4", readVector, " Closing bracket '>' expected after z component"},
        {"{", readDecimal, " Decimal value expected"},
        {"word", readInteger, " Integer value expected"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.text);
        open(one.text);
        EXPECT_EQ(errorOf([&] { one.read(file_); }), parserError(1, one.message));
    }
}

} // namespace
