// stats.cpp - summing a render's counts and the block that reports them.
#include "render/stats.h"

#include <cstdio>

namespace korvel {

std::uint64_t RenderStats::totalRays() const {
    std::uint64_t total = 0;
    for (const std::uint64_t count : rays) total += count;
    return total;
}

RenderStats& RenderStats::operator+=(const RenderStats& other) {
    for (int k = 0; k < kRayKinds; ++k) rays[k] += other.rays[k];
    search += other.search;
    return *this;
}

namespace {

// Row labels: a group name (blank on the group's later rows) and the row's own name.
constexpr const char* kRayNames[kRayKinds] = {"camera", "reflected", "refracted", "shadow"};
// By type number from TYPE_SPHERE; a disc counts as a ring, a cylinder as a cone and a
// smooth triangle as a patch, as they are read into those kinds.
constexpr const char* kPrimitiveNames[kPrimitiveKinds] = {"sphere",  "plane", "ring", "triangle",
                                                          "polygon", "cone",  "patch"};

void appendLine(std::string& out, const char* group, const char* name, const char* value) {
    char line[160];
    std::snprintf(line, sizeof line, "   %-16s%-10s%s\n", group, name, value);
    out += line;
}

std::string count(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%14llu", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

std::string statsReport(const RenderStats& stats, double wallSeconds, double processorSeconds) {
    std::string out = "\n Render statistics\n";
    for (int k = 0; k < kRayKinds; ++k)
        appendLine(out, k == 0 ? "Rays" : "", kRayNames[k], count(stats.rays[k]).c_str());
    const std::uint64_t total = stats.totalRays();
    appendLine(out, "", "in all", count(total).c_str());

    char heading[64];
    std::snprintf(heading, sizeof heading, "%14s%14s", "tests", "hits");
    appendLine(out, "Primitives", "", heading);
    for (int k = 0; k < kPrimitiveKinds; ++k)
        appendLine(out, "", kPrimitiveNames[k],
                   (count(stats.search.tests[k]) + count(stats.search.hits[k])).c_str());
    if (stats.search.instanceTests > 0)
        appendLine(out, "", "instance",
                   (count(stats.search.instanceTests) + count(stats.search.instanceHits)).c_str());

    appendLine(out, "Nodes visited", "", count(stats.search.nodes).c_str());
    appendLine(out, "Queue peak", "", count(static_cast<std::uint64_t>(stats.search.queuePeak)).c_str());
    if (stats.search.fastSearches > 0) {
        // --fast-search: the searches made on the second hierarchy, and those the walk made
        // again (nodes and queue peak above are the walk's).
        appendLine(out, "Fast search", "searches", count(stats.search.fastSearches).c_str());
        appendLine(out, "", "walked", count(stats.search.fallbacks).c_str());
        char rate[64];
        std::snprintf(rate, sizeof rate, "%14.4f %%",
                      100.0 * static_cast<double>(stats.search.fallbacks) / static_cast<double>(stats.search.fastSearches));
        appendLine(out, "", "share", rate);
        appendLine(out, "", "blocker", count(stats.search.hinted).c_str());
    }

    char value[64];
    std::snprintf(value, sizeof value, "%14.3f s", wallSeconds);
    appendLine(out, "Wall time", "", value);
    std::snprintf(value, sizeof value, "%14.3f s", processorSeconds);
    appendLine(out, "Processor time", "", value);
    if (wallSeconds > 0)
        std::snprintf(value, sizeof value, "%14.0f", static_cast<double>(total) / wallSeconds);
    else
        std::snprintf(value, sizeof value, "%14s", "-");
    appendLine(out, "Rays per second", "", value);
    return out;
}

} // namespace korvel
