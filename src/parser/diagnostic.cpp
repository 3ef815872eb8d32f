// diagnostic.cpp - formatting scene faults with their source line, caret and include notes.
#include "parser/diagnostic.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "scene/error.h"

namespace korvel {

namespace {

// A source line longer than this is shown as a window around the column.
constexpr std::size_t kShownWidth = 160;
constexpr std::size_t kShownBefore = 60;

// Up to `limit` bytes of `path` from `offset`, stopping before a line feed.
std::string readLineBytes(const std::string& path, std::uint64_t offset, std::size_t limit) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return text;
    text.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::pread(fd, text.data() + got, limit - got, static_cast<off_t>(offset + got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    const std::size_t feed = text.find('\n');
    if (feed != std::string::npos) text.resize(feed);
    return text;
}

// Up to `limit` bytes of `file` from `offset`, stopping before a line feed: from the text
// of a scene held in memory, or from the file again.
std::string lineBytes(const SceneFile& file, std::uint64_t offset, std::size_t limit) {
    const std::string_view text = file.text();
    if (text.empty()) return readLineBytes(file.path(), offset, limit);
    if (offset >= text.size()) return std::string();
    std::string line(text.substr(static_cast<std::size_t>(offset), limit));
    const std::size_t feed = line.find('\n');
    if (feed != std::string::npos) line.resize(feed);
    return line;
}

// The source line of `spot` with a caret line under its column.
std::string showLine(const SceneFile& file, Spot spot) {
    const std::uint64_t column = spot.at - spot.lineStart; // bytes before the spot
    const std::uint64_t from = column > kShownWidth - kShownBefore ? column - kShownBefore : 0;
    std::string line = lineBytes(file, spot.lineStart + from, kShownWidth + 1);
    const bool cut = line.size() > kShownWidth;
    if (cut) line.resize(kShownWidth);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return std::string(); // an empty line, or one that cannot be read again

    std::string shown = from > 0 ? "..." : "";
    std::string caret = from > 0 ? "   " : "";
    const std::size_t before = static_cast<std::size_t>(column - from);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const bool control = (c < 0x20 && c != '\t') || c == 0x7f;
        shown += control ? '?' : static_cast<char>(c);
        // One caret column per character: tabs kept, UTF-8 continuation bytes take none.
        if (i < before && (c & 0xc0) != 0x80) caret += c == '\t' ? '\t' : ' ';
    }
    if (cut) shown += "...";
    for (std::size_t i = line.size(); i < before; ++i) caret += ' ';
    return shown + "\n" + caret + "^\n";
}

} // namespace

std::string diagnosticAt(const SceneFile& file, Spot spot, const std::string& what) {
    if (spot.line == 0) spot = file.tokenSpot();
    std::string text = format("%s:%d:%d: error: ", file.path().c_str(), spot.line, spot.column()) + what + "\n";
    text += showLine(file, spot);
    for (const SceneFile* inner = &file; const SceneFile* outer = inner->includer(); inner = outer)
        text += format("%s:%d: note: included from here\n", outer->path().c_str(), inner->includeSpot().line);
    return text;
}

std::string diagnosticFor(const std::string& path, const std::string& what) { return path + ": error: " + what + "\n"; }

int editDistance(std::string_view a, std::string_view b) {
    // Optimal string alignment over three rows of the table.
    const std::size_t n = b.size();
    std::vector<int> before(n + 1), previous(n + 1), current(n + 1);
    for (std::size_t j = 0; j <= n; ++j) previous[j] = static_cast<int>(j);
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= n; ++j) {
            const int cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            int best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                best = std::min(best, before[j - 2] + 1);
            current[j] = best;
        }
        before.swap(previous);
        previous.swap(current);
    }
    return previous[n];
}

std::string didYouMean(std::string_view word, std::span<const std::string_view> candidates) {
    // Up to two edits for words of six letters or more, one for shorter ones.
    const int allowed = word.size() >= 6 ? 2 : 1;
    std::string_view best;
    int bestDistance = allowed + 1;
    for (std::string_view candidate : candidates) {
        if (candidate == word) continue;
        const int distance = editDistance(word, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best.empty() ? std::string() : "; did you mean '" + std::string(best) + "'?";
}

void appendKeywordTexts(int code, std::vector<std::string_view>& out) {
    for (const Keyword& entry : kKeywords)
        if (entry.code == code) out.push_back(entry.text);
}

std::string_view keywordText(int code) {
    for (const Keyword& entry : kKeywords)
        if (entry.code == code) return entry.text;
    return "?";
}

std::string sourceFrom(const SceneFile& file, Spot from, std::size_t limit) {
    return lineBytes(file, from.at, limit);
}

} // namespace korvel
