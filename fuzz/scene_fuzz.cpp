// scene_fuzz.cpp - feeds arbitrary bytes to the scene reader and renders what it accepts.
//
// Each input is written to in.kvl in a private scratch folder (the working folder of the
// whole run, so an `include` can only reach that file and the picture file), read with
// readScene, and, when the scene is complete, completed the way the program does it: the
// hierarchy is built and a tiny picture is rendered through doTrace. A FatalError is an
// expected outcome (a refused scene); anything else that escapes, and every sanitizer
// report, is a finding.
//
// The scene is read, and rendered, on one to three threads (by the input's length). However
// small the input, it is read ahead in batches of a few blocks, by the workers alone or with
// the main thread taking those no worker has got to, so the reading on several threads is
// fuzzed as much as the rest. The picture is
// clamped to at most 4 x 3 pixels and the sample counts to 2, so one input
// stays fast however much work the scene asks for; sizes of 0 or less are left alone, so
// the refusal of a bad picture size is exercised too.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "accel/bound.h"
#include "main/trace.h"
#include "parser/parser.h"
#include "parser/read_ahead.h"
#include "parser/reader.h"
#include "render/light.h"
#include "scene/records.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/error.h"
#include "scene/surface.h"

namespace {

constexpr int kMaxWidth = 4;
constexpr int kMaxHeight = 3;
constexpr int kMaxSamples = 2;

bool writeInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* out = std::fopen("in.kvl", "wb");
    if (!out) return false;
    const bool written = std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
}

// Keeps the render of one input small whatever the scene asked for.
void clampWork(korvel::Scene& scene, korvel::RenderSettings& settings) {
    using namespace korvel;
    if (settings.display.width > kMaxWidth) settings.display.width = kMaxWidth;
    if (settings.display.height > kMaxHeight) settings.display.height = kMaxHeight;
    settings.display.name = "out";
    if (scene.camera.samples > kMaxSamples) scene.camera.samples = kMaxSamples;
    for (Object* light = scene.lights; light; light = light->next) {
        if (light->type != TYPE_LIGHT) continue;
        Light* record = static_cast<Light*>(light);
        if (record->light_samples > kMaxSamples) record->light_samples = kMaxSamples;
    }
    // Surface records are shared and read-only for the renderer; here, before it starts,
    // the harness owns the scene and trims the fuzzy-reflection fan-out.
    for (Object* object = scene.objects; object; object = object->next) {
        Surface* surface = const_cast<Surface*>(object->surface);
        if (surface && surface->reflection_samples > kMaxSamples) surface->reflection_samples = kMaxSamples;
    }
}

char scratch[] = "/tmp/korvel_fuzz_XXXXXX";

// Removes the scratch folder when the run ends normally (a crash leaves it behind).
void removeScratch() {
    for (const char* name : {"in.kvl", "out.tga", "out.bmp", "out.ppm", "out.png"}) unlink(name);
    if (chdir("/") == 0) rmdir(scratch);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!mkdtemp(scratch) || chdir(scratch) != 0) {
        std::perror("korvel fuzz: scratch folder");
        std::abort();
    }
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvel;
    if (!writeInput(data, size)) std::abort();
    // One to three reading and rendering threads; read ahead in batches of a few blocks.
    ReadOptions reading;
    reading.threads = 1 + static_cast<int>(size % 3);
    reading.console = Console{nullptr};
    reading.warnings = Console{nullptr};
    reading.readAhead = ReadAheadLimits{0, 1 + size % 7 * 40, size / 3 % 2 == 0};
    try {
        Scene scene;
        if (readScene(scene, "in.kvl", reading) == 0) {
            RenderSettings settings = scene.settings;
            settings.threads = reading.threads;
            settings.quiet = true;
            settings.console = Console{nullptr};
            clampWork(scene, settings);
            buildBoundingSlabs(scene, settings.threads);
            doTrace(scene, settings);
        }
    } catch (const FatalError&) {
        // A refused scene or picture: the expected way to fail.
    } catch (const std::bad_alloc&) {
        // The program reports this as out of memory; the inputs are too small to get here
        // honestly, so treat it as a finding.
        std::abort();
    }
    return 0;
}
