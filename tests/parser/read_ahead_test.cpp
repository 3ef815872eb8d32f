// Reading ahead: a scene whose runs of primitive blocks are read by worker threads is the
// scene read on one thread, element for element and byte for byte, with the same console
// text; a faulty one stops with the same report, diagnostic and status.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "objects/cone.h"
#include "objects/instance.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/polygon.h"
#include "objects/ring.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "parser/blocks.h"
#include "parser/lexer.h"
#include "parser/parser.h"
#include "parser/read_ahead.h"
#include "parser/scene_fixture.h"
#include "render/light.h"
#include "scene/error.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/surface.h"

using namespace korvel;

namespace {

// ---- What a reading leaves ----

std::string bits(double value) {
    std::uint64_t word;
    std::memcpy(&word, &value, sizeof word);
    return format("%016llx", static_cast<unsigned long long>(word));
}

std::string bits(const Vector& v) { return "<" + bits(v.x) + " " + bits(v.y) + " " + bits(v.z) + ">"; }

std::string bits(const Color& c) { return bits(c.red) + " " + bits(c.green) + " " + bits(c.blue); }

// One line per element, every field exact.
std::string describe(const Surface& s);

std::string describe(const Object& object) {
    switch (object.type) {
    case TYPE_SPHERE: {
        const auto& e = static_cast<const Sphere&>(object);
        return "sphere " + bits(e.center) + " " + bits(e.radius) + " " + bits(e.radiusSquared);
    }
    case TYPE_PLANE: {
        const auto& e = static_cast<const Plane&>(object);
        return "plane " + bits(e.unitNormal) + " " + bits(e.offset);
    }
    case TYPE_RING: {
        const auto& e = static_cast<const Ring&>(object);
        return "ring " + bits(e.center) + " " + bits(e.normal_vector) + " " + bits(e.offset) + " " +
               bits(e.inner_radius_sq) + " " + bits(e.outer_radius_sq) + " " + bits(e.outer_radius);
    }
    case TYPE_TRIANGLE: {
        const auto& e = static_cast<const Triangle&>(object);
        return "triangle " + bits(e.vertices[0]) + bits(e.vertices[1]) + bits(e.vertices[2]) + " " + bits(e.faceNormal);
    }
    case TYPE_POLYGON: {
        const auto& e = static_cast<const Polygon&>(object);
        std::string text = "polygon " + std::to_string(e.vertexCount);
        for (int i = 0; i < e.vertexCount; ++i) text += bits(e.vertices[i]);
        return text + " " + bits(e.faceNormal) + " " + bits(e.planeOffset) + " " + std::to_string(e.projU) +
               std::to_string(e.projV) + (e.degenerate ? " degenerate" : "");
    }
    case TYPE_CONE: {
        const auto& e = static_cast<const Cone&>(object);
        return "cone " + bits(e.base) + " " + bits(e.baseRadius) + " " + bits(e.baseOffset) + " " + bits(e.cap) +
               " " + bits(e.capRadius) + " " + bits(e.frameU) + bits(e.frameV) + bits(e.axis) + " " +
               bits(e.length) + " " + bits(e.slope) + " " + bits(e.heightMin) + " " + bits(e.heightMax);
    }
    case TYPE_PATCH: {
        const auto& e = static_cast<const Patch&>(object);
        std::string text = "patch";
        for (int k = 0; k < 3; ++k) text += " " + bits(e.vertices[k]) + bits(e.normals[k]);
        for (double value : e.baryMatrix) text += " " + bits(value);
        return text + (e.degenerate ? " degenerate" : "");
    }
    case TYPE_INSTANCE: {
        // The placement, then what the object holds, each element with its surface's values.
        const auto& e = static_cast<const Instance&>(object);
        std::string text = "instance " + std::to_string(static_cast<int>(e.placement.kind)) + " " +
                           bits(e.placement.translate);
        for (double value : e.placement.toObject) text += " " + bits(value);
        for (const Object* inner = e.shape->list; inner; inner = inner->next)
            text += " [" + describe(*inner) + " / " + (inner->surface ? describe(*inner->surface) : "none") + "]";
        return text;
    }
    default: return "kind " + std::to_string(object.type);
    }
}

std::string describe(const Surface& s) {
    return bits(s.color) + " " + bits(s.ambient) + " " + bits(s.diffuse) + " " + bits(s.brilliance) + " " +
           bits(s.specular) + " " + bits(s.roughness) + " " + bits(s.reflection) + " " +
           std::to_string(s.reflection_type) + " " + std::to_string(s.reflection_samples) + " " +
           bits(s.reflection_radius) + " " + bits(s.refraction) + " " + bits(s.refraction_index);
}

struct Reading {
    bool stopped = false;
    int status = 0;
    std::string report;
    std::string diagnostic;
    std::string console;
    // One line per element in list order, with its surface numbered by first appearance
    // (so the same records are shared the same way), then one line per such surface.
    std::vector<std::string> scene;
    bool drawsRandom = false;
    int batches = 0; /**< of a reading by hand */
};

// The first line where two readings' scenes differ, or "" when they are the same.
std::string firstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i)
        if (expected[i] != actual[i]) return "line " + std::to_string(i) + ":\n  " + expected[i] + "\n  " + actual[i];
    if (expected.size() != actual.size())
        return "lengths " + std::to_string(expected.size()) + " and " + std::to_string(actual.size());
    return "";
}

void expectSameReading(const Reading& expected, const Reading& actual) {
    EXPECT_EQ(expected.stopped, actual.stopped);
    EXPECT_EQ(expected.status, actual.status);
    EXPECT_EQ(expected.report, actual.report);
    EXPECT_EQ(expected.diagnostic, actual.diagnostic);
    EXPECT_EQ(expected.console, actual.console);
    EXPECT_EQ(firstDifference(expected.scene, actual.scene), "");
}

class ReadAheadTest : public korvel::testing_support::SceneTest {
protected:
    // Reads on `threads` worker threads in regions of about `regionBytes`, every file being
    // read ahead however small, and every region by a worker unless `mainReads` (then the
    // main thread reads those no worker has started when it gets there); threads 1 reads
    // on the main thread alone, as small files always are.
    static ReadOptions optionsFor(int threads, std::size_t regionBytes, bool mainReads) {
        ReadOptions options;
        options.threads = threads;
        options.readAhead = ReadAheadLimits{0, regionBytes, !mainReads};
        return options;
    }

    // One line per element in list order, with its surface numbered by first appearance
    // (so the same records are shared the same way), then one line per such surface, then
    // the primitives and lights the scene holds and what its setting blocks gave.
    static std::vector<std::string> describe(const Scene& scene) {
        std::vector<std::string> lines;
        std::map<const Surface*, int> numbers;
        std::vector<const Surface*> surfaces;
        for (const Object* element = scene.objects; element; element = element->next) {
            auto found = numbers.find(element->surface);
            if (found == numbers.end()) {
                found = numbers.emplace(element->surface, static_cast<int>(surfaces.size())).first;
                surfaces.push_back(element->surface);
            }
            lines.push_back(::describe(*element) + " surface " + std::to_string(found->second));
        }
        for (const Surface* surface : surfaces) lines.push_back(surface ? ::describe(*surface) : "none");
        int lights = 0;
        for (const Object* light = scene.lights; light; light = light->next) ++lights;
        lines.push_back(format("%d prims, %d lights", scene.primitives, lights));
        const RenderSettings& settings = scene.settings;
        lines.push_back(format("random %d display %d %d ", scene.drawsRandom ? 1 : 0, settings.display.width,
                               settings.display.height) +
                        settings.display.name + " background " + bits(scene.background) + " eye " +
                        bits(scene.camera.position));
        return lines;
    }

    // Reads `path` as the program does.
    Reading read(const std::string& path, int threads, std::size_t regionBytes, bool mainReads = false) {
        const ReadOptions options = optionsFor(threads, regionBytes, mainReads);
        Scene read;
        Reading reading;
        ::testing::internal::CaptureStdout();
        try {
            reading.status = readScene(read, path, options);
        } catch (const FatalError& error) {
            reading.stopped = true;
            reading.status = error.status;
            reading.report = error.report;
            reading.diagnostic = error.diagnostic;
        }
        reading.console = ::testing::internal::GetCapturedStdout();
        reading.scene = describe(read);
        reading.drawsRandom = read.drawsRandom;
        return reading;
    }

    // Reads `path` with a reader of the test's own, whose top level hands every token to
    // the reading ahead first as the program's does, to see the batches it took and the
    // counts it kept. Prints nothing.
    Reading readByHand(const std::string& path, int threads, std::size_t regionBytes, bool mainReads = false) {
        ReadOptions options = optionsFor(threads, regionBytes, mainReads);
        options.console = Console{nullptr};
        Scene read;
        Reader reader(read.records, options);
        reader.scene = &read;
        reader.surface = reader.store.make<Surface>();
        Reading reading;
        try {
            ReadThreads workers(reader);
            SceneFile file(reader);
            if (!file.open(path)) {
                ADD_FAILURE() << path << ": " << file.failure();
                return reading;
            }
            readTopLevel(file);
        } catch (const FatalError& error) {
            reading.stopped = true;
            reading.status = error.status;
            reading.report = error.report;
            return reading;
        }
        read.objects = reader.store.primitives.newest;
        read.primitives = reader.store.primitives.count;
        read.lights = reader.store.lights;
        read.drawsRandom = reader.store.drawsRandom;
        reading.scene = describe(read);
        const ElementCounts& n = reader.counts;
        const BlockCounts& b = reader.blocks;
        reading.scene.push_back(format("counts %d %d %d %d %d %d %d %d %d %d %d / %d %d %d %d", n.spheres, n.rings,
                                       n.planes, n.cones, n.cylinders, n.discs, n.polygons, n.triangles, n.patches,
                                       n.surfaces, n.lights, b.cameras, b.settings, b.surfaces, b.lights));
        reading.drawsRandom = read.drawsRandom;
        reading.batches = reader.batchesTaken;
        return reading;
    }

    // The top level of `file` and of the files it includes (found beside the file that
    // names them).
    static void readTopLevel(SceneFile& file) {
        Reader& reader = file.reader();
        ReadAhead ahead(file);
        while (readToken(file) != TOK_EOF) {
            if (ahead.take(file)) continue;
            const int code = reader.tokens.code;
            const Spot at = file.tokenSpot();
            if (const BlockReader primitive = primitiveReader(code)) {
                primitive(file);
                continue;
            }
            switch (code) {
            case KW_INCLUDE: {
                const std::string name = readString(file);
                SceneFile inner(reader);
                const std::string beside = file.path().substr(0, file.path().rfind('/') + 1) + name;
                if (!inner.open(name) && !inner.open(beside)) {
                    ADD_FAILURE() << "cannot open " << name;
                    return;
                }
                inner.includedFrom(&file, at);
                readTopLevel(inner);
                break;
            }
            case KW_DECLARE: readDeclaration(file); break;
            case KW_MESH: readMesh(file); break;
            case KW_CAMERA:
                readCamera(file);
                ++reader.blocks.cameras;
                break;
            case KW_SETTINGS:
                readSettings(file);
                ++reader.blocks.settings;
                break;
            case KW_LIGHT:
                readLight(file);
                ++reader.blocks.lights;
                break;
            case KW_SURFACE:
                readSurface(file);
                ++reader.blocks.surfaces;
                ahead.surfaceRead(at.at);
                break;
            case KW_OBJECT: readObject(file); break;
            case KW_INSTANCE: readInstance(file); break;
            default: ADD_FAILURE() << "no top-level block starts with '" << reader.tokens.text << "'"; return;
            }
        }
    }

    // The reading on one thread, then the same file read ahead on 2, 3 and 8 threads in
    // regions of each size: all the same, and batches were read ahead. Returns the reading
    // on one thread.
    Reading expectSameOnEveryThreadCount(const std::string& path, std::initializer_list<std::size_t> regionSizes) {
        const Reading alone = read(path, 1, kReadAheadDefaults.regionBytes);
        const Reading aloneByHand = readByHand(path, 1, kReadAheadDefaults.regionBytes);
        EXPECT_EQ(aloneByHand.batches, 0);
        if (!alone.stopped) {
            // The test's reader reads the scene the program reads, and keeps its counts.
            std::vector<std::string> withoutCounts = aloneByHand.scene;
            if (!withoutCounts.empty()) withoutCounts.pop_back();
            EXPECT_EQ(firstDifference(alone.scene, withoutCounts), "");
        }
        for (std::size_t regionBytes : regionSizes) {
            for (int threads : {2, 3, 8}) {
                SCOPED_TRACE(format("%d threads, regions of %zu bytes", threads, regionBytes));
                const Reading ahead = read(path, threads, regionBytes);
                expectSameReading(alone, ahead);
                // However the main thread and the workers share the regions.
                expectSameReading(alone, read(path, threads, regionBytes, true));
                if (!alone.stopped) {
                    const Reading byHand = readByHand(path, threads, regionBytes);
                    EXPECT_GT(byHand.batches, 0);
                    EXPECT_EQ(firstDifference(aloneByHand.scene, byHand.scene), "");
                    const Reading mainReadsToo = readByHand(path, threads, regionBytes, true);
                    EXPECT_EQ(firstDifference(aloneByHand.scene, mainReadsToo.scene), "");
                }
            }
        }
        return alone;
    }
};

// The count the reading printed for `kind` ("triangle(s)"...), or -1.
int counted(const Reading& reading, const std::string& kind) {
    const std::string label = "\n Number of " + kind + ":\t\t";
    const std::size_t at = reading.console.find(label);
    return at == std::string::npos ? -1 : std::stoi(reading.console.substr(at + label.size()));
}

// ---- Scenes ----

const char* const kHead = "camera { position <0 -10 2> look_at <0 0 0> up <0 0 1> }\n"
                          "settings { display 64 48 output_name \"pic\" output_type \"tga\" }\n"
                          "light { position <5 -5 5> color 1 1 1 }\n"
                          "surface { color 0.8 0.7 0.6 ambient 0.1 diffuse 0.7 }\n";

// A primitive block of each kind in turn, written in the many ways the language allows:
// comments inside and after, blocks over several lines, signs, exponents and leading points.
std::string primitive(int i) {
    const std::string a = std::to_string(i % 17) + "." + std::to_string(i % 10);
    const std::string b = std::to_string(-(i % 5)) + ".25";
    switch (i % 10) {
    case 0: return "sphere { center <" + a + " 0.5 " + b + "> radius 0." + std::to_string(1 + i % 7) + " }\n";
    case 1: return "plane {\n  normal <0 1 " + a + ">\n  distance -" + a + "\n}\n";
    case 2:
        return "polygon { 4 vertex <0 0 " + a + "> vertex <1 0 " + a + "> vertex <1 1 " + b +
               "> vertex <0 1 " + a + "> }\n";
    case 3: return "ring { center <" + a + " 0 0> normal <0 0 1> internal_radius 2 external_radius 1 } ; swapped\n";
    case 4:
        return "disc { [ a comment with { braces } and \"quotes ; ] center <" + b +
               " +1 -2> normal <0 1 0> radius 1.5e0 }\n";
    case 5: return "cone { base <" + a + " 0 0> base_radius 1 cap <" + a + " 2e-1 1> cap_radius 0 }\n";
    case 6: return "cylinder\n{ base <0 0 " + b + "> cap <0 .5 " + a + ">\n  radius .25 ; { not a brace\n}\n";
    case 7:
        // Every fourth triangle has collinear vertices (a zero normal).
        return i % 4 == 3 ? "triangle { vertex <0 0 0> vertex <1 1 1> vertex <2 2 2> }\n"
                          : "triangle { vertex <" + a + " 0 0> vertex <1 " + b + " 0> vertex <0 1 " + a + "> }\n";
    case 8:
        return "patch { vertex <0 0 0> normal <0 0 1> vertex <" + a + " 0 0> normal <1 0 1> vertex <0 " + a +
               " 0> normal <0 0 0> }\n";
    default:
        return "smooth_triangle { normal <0 1 1> vertex <0 0 " + b + "> normal <1 1 0> vertex <1 0 0> normal <0 0 1> "
               "vertex <0 " + a + " 1> }\r\n";
    }
}

std::string primitives(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) text += primitive(i);
    return text;
}

// Surfaces, declarations and setting blocks between the primitives: a fuzzy reflection
// (the only thing in the scene that draws random numbers), an index of refraction that
// warns, declared colours (one named by the empty string), and strings that hold braces,
// semicolons and brackets.
bool blockBefore(int i) { return i % 13 == 5 || i % 7 == 3 || i == 40 || i == 60 || i == 80; }

std::string interleaved() {
    std::string text = kHead;
    for (int i = 0; i < 120; ++i) {
        if (i % 13 == 5) text += "declare \"tone" + std::to_string(i) + "\" color 0." + std::to_string(i % 9) + " 0.5 0.5\n";
        if (i % 7 == 3) {
            switch (i % 4) {
            case 0: text += "surface { color 0.2 0.3 0.4 reflection 0.5 reflection_type \"fuzzy\" }\n"; break;
            case 1: text += "surface {\n refraction 0.5 refraction_index 0.5 ; below one: a warning\n}\n"; break;
            case 2: text += "surface { color #tone5 diffuse 0.9 }\n"; break;
            default: text += "surface { }\n"; break;
            }
        }
        if (i == 40) text += "settings { display 32 24 output_name \"out{1};[x]\" output_type \"bmp\" }\n";
        if (i == 60) text += "declare \"\"\" color 0.1 0.2 0.3\ncamera { position <1 -9 2> look_at <0 0 0> }\n";
        if (i == 80)
            text += "light { position <1 2 3> color 1 1 1 light_type \"spot\" target <0 0 0> attenuation_type \"d\" }\n";
        text += primitive(i);
    }
    return text;
}

class ReadAheadScenes : public ReadAheadTest {};

TEST_F(ReadAheadScenes, EveryKindOfPrimitiveInEveryBatchSize) {
    const std::string path = write("scene.kvl", std::string(kHead) + primitives(0, 120));
    const Reading alone = expectSameOnEveryThreadCount(path, {1, 300, 4096});
    ASSERT_FALSE(alone.stopped) << alone.report;
    EXPECT_EQ(alone.scene.size(), 120u + 1u + 2u); // the elements, one surface, counts, settings
    // Regions of one block each: every block was found where it starts and read by a worker.
    EXPECT_EQ(readByHand(path, 2, 1).batches, 120);
}

TEST_F(ReadAheadScenes, SurfacesDeclarationsAndSettingsBetweenBatches) {
    const std::string path = write("scene.kvl", interleaved());
    const Reading alone = expectSameOnEveryThreadCount(path, {1, 500});
    ASSERT_FALSE(alone.stopped) << alone.report;
    EXPECT_NE(alone.console.find("indice of refraction"), std::string::npos);
    EXPECT_TRUE(alone.drawsRandom);
    // The whole file in one region: the worker looked through every block between the runs
    // of primitives to the next run, and each run joined the scene as one batch.
    int runs = 0;
    for (int i = 0; i < 120; ++i) runs += i == 0 || blockBefore(i) ? 1 : 0;
    EXPECT_EQ(readByHand(path, 2, 1 << 20).batches, runs);
}

// Objects and instances (read by the main thread alone) between runs of primitives, some
// with placement words (read by the workers), surface blocks inside objects and instances.
TEST_F(ReadAheadScenes, ObjectsInstancesAndPlacementWordsBetweenBatches) {
    std::string text = kHead;
    for (int i = 0; i < 120; ++i) {
        if (i % 17 == 4)
            text += "object o" + std::to_string(i) + " {\n  surface { color 0.1 0.2 0.3 }\n  " + primitive(i) +
                    "  sphere { center <0 0 0> radius 1 scale <1 2 1> }\n}\n";
        if (i % 17 == 9)
            text += "instance o" + std::to_string(i - 5) + " { rotate <0 0 " + std::to_string(i) +
                    "> translate <1 2 3> }\ninstance o" + std::to_string(i - 5) +
                    " { surface { color 0.9 0.1 0.1 } }\n";
        if (i % 11 == 6) text += "surface { color 0.5 0." + std::to_string(i % 10) + " 0.5 }\n";
        std::string block = primitive(i);
        if (i % 3 == 0) block.insert(block.rfind('}'), " scale <1 " + std::to_string(1 + i % 4) + " 1> rotate <10 20 30> ");
        text += block;
    }
    const std::string path = write("scene.kvl", text);
    const Reading alone = expectSameOnEveryThreadCount(path, {1, 300, 4096});
    ASSERT_FALSE(alone.stopped) << alone.report;
    EXPECT_NE(alone.console.find("Number of instance(s):\t\t14"), std::string::npos) << alone.console;
}

TEST_F(ReadAheadScenes, IncludesInTheMiddle) {
    // The included files change the surface, declare colours, include a file of their own
    // and hold long runs of primitives themselves; a mesh block stands between two runs.
    std::filesystem::copy_file(std::filesystem::path(KORVEL_TEST_DIR) / "../examples/models/knot.ply", dir_ / "knot.ply");
    write("inc/part.kvl", "surface { color 0.1 0.9 0.1 diffuse 0.5 }\n" + primitives(200, 20) +
                              "include \"deeper.kvl\"\n" + primitives(220, 10));
    write("inc/deeper.kvl", "declare \"sea\" color 0 0.4 0.6\nsurface { color #sea }\n" + primitives(300, 15));
    write("inc/big.kvl", primitives(400, 80));
    const std::string main = write("scene.kvl", std::string(kHead) + primitives(0, 30) + "include \"inc/part.kvl\"\n" +
                                                    primitives(30, 30) + "mesh { file \"knot.ply\" scale 0.1 }\n" +
                                                    primitives(60, 10) + "include \"inc/big.kvl\"\n" +
                                                    primitives(70, 30));
    const Reading alone = expectSameOnEveryThreadCount(main, {1, 700});
    ASSERT_FALSE(alone.stopped) << alone.report;
    EXPECT_EQ(counted(alone, "triangle(s)") > 5120, true);
}

TEST_F(ReadAheadScenes, ByteOrderMarkAndCarriageReturns) {
    std::string text = "\xEF\xBB\xBF" + std::string(kHead) + primitives(0, 60);
    std::string crlf;
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const Reading alone = expectSameOnEveryThreadCount(write("scene.kvl", crlf), {1, 400});
    ASSERT_FALSE(alone.stopped) << alone.report;
}

// ---- Faults ----

struct Fault {
    const char* name;
    std::string block; // replaces one primitive block of the scene
};

class ReadAheadFaults : public ReadAheadTest {};

TEST_F(ReadAheadFaults, FirstMiddleAndLastBatchReportAsOnOneThread) {
    const Fault faults[] = {
        {"radius", "sphere { center <0 0 0> radius -1 }\n"},
        {"misspelt entry", "sphere { centre <0 0 0> radius 1 }\n"},
        {"commas", "triangle {\n  vertex <0, 0, 0> vertex <1 0 0> vertex <0 1 0> }\n"},
        {"zero normal", "plane { normal <0 0 0> distance 1 }\n"},
        {"stray slash", "cylinder { base <0 0 0> cap <0 1 0> radius 1 } / \n"},
        {"out of range", "sphere { center <0 0 1e999> radius 1 }\n"},
        {"too few vertices", "polygon { 5 vertex <0 0 0> vertex <1 0 0> vertex <1 1 0> vertex <0 1 0> }\n"},
        {"string in a block", "sphere { center <0 0 0> \"radius}\" radius 1 }\n"},
        {"brace in a block", "disc { center <0 0 0> { normal <0 1 0> radius 1 }\n"},
        {"colour of a surface", "surface { color 2 0 0 }\n"},
        {"unknown word", "spere { center <0 0 0> radius 1 }\n"},
        {"colour declared after its use", "surface { color #later }\n"},
        {"choice in a surface", "surface { reflection_type \"fuzy\" }\n"},
        {"mesh file missing", "mesh { file \"nowhere.obj\" }\n"},
        {"block left open", "cone { base <0 0 0> base_radius 1 cap <0 1 0> cap_radius 0\n"},
        {"string left open", "declare \"open color 1 1 1\n"},
    };
    for (const Fault& fault : faults) {
        for (int at : {0, 61, 119}) {
            SCOPED_TRACE(format("%s at block %d", fault.name, at));
            const std::string text = std::string(kHead) + primitives(0, at) + fault.block + primitives(at + 1, 119 - at) +
                                     "declare \"later\" color 1 0 0\n";
            const std::string path = write("scene.kvl", text);
            const Reading alone = read(path, 1, kReadAheadDefaults.regionBytes);
            ASSERT_TRUE(alone.stopped) << alone.console;
            for (int threads : {2, 3, 8}) {
                SCOPED_TRACE(format("%d threads", threads));
                expectSameReading(alone, read(path, threads, 250));
                expectSameReading(alone, read(path, threads, 250, true));
            }
        }
    }
}

TEST_F(ReadAheadFaults, OfSeveralFaultsTheFirstIsReported) {
    // Faults far apart, each read by another worker: the later ones are read first, yet the
    // reading stops on the first in the file, as on one thread.
    const std::string faults[] = {"sphere { center <0 0 0> radius 0 }\n", "surface { diffuse x }\n",
                                  "plane { normal <0 0 0> distance 1 }\n"};
    for (int first = 0; first < 3; ++first) {
        SCOPED_TRACE(faults[first]);
        const std::string text = std::string(kHead) + primitives(0, 20) + faults[first] + primitives(20, 40) +
                                 faults[(first + 1) % 3] + primitives(60, 40) + faults[(first + 2) % 3] +
                                 primitives(100, 20);
        const std::string path = write("scene.kvl", text);
        const Reading alone = read(path, 1, kReadAheadDefaults.regionBytes);
        ASSERT_TRUE(alone.stopped);
        for (int threads : {2, 3, 8}) {
            SCOPED_TRACE(format("%d threads", threads));
            expectSameReading(alone, read(path, threads, 250));
            expectSameReading(alone, read(path, threads, 250, true));
        }
    }
}

TEST_F(ReadAheadFaults, FileEndingInsideTheLastBlock) {
    const std::string path =
        write("scene.kvl", std::string(kHead) + primitives(0, 80) + "triangle { vertex <0 0 0> vertex <1 0 0>");
    const Reading alone = read(path, 1, kReadAheadDefaults.regionBytes);
    ASSERT_TRUE(alone.stopped);
    for (int threads : {2, 3, 8}) expectSameReading(alone, read(path, threads, 300));
}

TEST_F(ReadAheadFaults, FaultInAnIncludedFileCountsLinesAcrossFiles) {
    write("inc/part.kvl", primitives(100, 40) + "sphere { center <0 0 0> radius 0 }\n" + primitives(141, 5));
    const std::string path =
        write("scene.kvl", std::string(kHead) + primitives(0, 50) + "include \"inc/part.kvl\"\n" + primitives(50, 50));
    const Reading alone = read(path, 1, kReadAheadDefaults.regionBytes);
    ASSERT_TRUE(alone.stopped);
    EXPECT_NE(alone.diagnostic.find("note: included from here"), std::string::npos);
    for (int threads : {2, 3, 8}) expectSameReading(alone, read(path, threads, 200));
}

} // namespace
