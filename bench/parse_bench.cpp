// parse_bench.cpp - reading a scene file: the lexer and the block readers over a terrain of
// flat triangles, the shape of the kit's mesh scenes. Reported in bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "bench_scenes.h"
#include "parser/parser.h"
#include "scene/scene.h"

namespace korvel::bench {
namespace {

// parseFile reports the files it reads and the element counts on standard output; the
// benchmark's own report goes there too, so the parse writes to /dev/null meanwhile.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

void BM_ParseTerrain(benchmark::State& state) {
    const int cells = static_cast<int>(state.range(0));
    const std::string path = "/tmp/korvel-bench-terrain-" + std::to_string(cells) + ".kvl";
    const long bytes = writeTerrainFile(path.c_str(), cells);
    if (bytes <= 0) {
        state.SkipWithError("cannot write the scene file");
        return;
    }
    int status = 0;
    for (auto _ : state) {
        QuietStdout quiet;
        resetSceneState();
        status = parseFile(path);
    }
    std::remove(path.c_str());
    if (status != 0) state.SkipWithError("the scene did not parse");
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["triangles"] = 2.0 * cells * cells;
}
BENCHMARK(BM_ParseTerrain)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvel::bench
