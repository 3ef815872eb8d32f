// Rendering on several threads: the keyed generator, band scans against the one-pass
// scans, failures in a thread, and which scenes draw random numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "accel/bound.h"
#include "objects/sphere.h"
#include "render/adapt.h"
#include "render/driver.h"
#include "render/light.h"
#include "render/random.h"
#include "render/scan.h"
#include "edgy_sampler.h"
#include "render_fixture.h"
#include "scene/error.h"
#include "scene/surface.h"

using namespace korvel;
using namespace korvel::testing;

namespace {

// The draws under key (17, -1) are recorded here and then replayed on a second generator that was
// first keyed and drawn elsewhere. Equal results show that setKey resets the draw count and that
// no earlier state leaks into the sequence.
TEST(KeyedRandom, DrawsDependOnlyOnTheKeyAndTheDrawIndex) {
    KeyedRandom a, b;
    a.setKey(17, -1);
    std::vector<double> first;
    for (int n = 0; n < 8; ++n) first.push_back(a.unit());
    EXPECT_EQ(a.drawn(), 8u);

    // Another generator, keyed elsewhere first, then with the same key: the same draws.
    b.setKey(3, 4);
    // One draw under the other key, so b's draw count and state differ from a's before it is
    // rekeyed.
    b.unit();
    b.setKey(17, -1);
    EXPECT_EQ(b.drawn(), 0u) << "a new key starts the draw index again";
    for (int n = 0; n < 8; ++n) EXPECT_EQ(b.unit(), first[n]) << n;

    // The draws of one sample differ from each other.
    EXPECT_EQ(std::set<double>(first.begin(), first.end()).size(), first.size());
}

// The keys include the swapped pair (640, 479) and (479, 640) and negative coordinates. The first
// draw of each key must be unique, so the set ends with as many entries as there are keys. Since
// one generator is reused, setKey alone has to decide each first draw.
TEST(KeyedRandom, NeighbouringKeysGiveDifferentDraws) {
    const struct {
        std::int64_t x, y;
    } keys[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, -1}, {-1, 0}, {640, 479}, {479, 640}, {2560, 1919}};
    std::set<double> firstDraws;
    KeyedRandom random;
    for (const auto& key : keys) {
        random.setKey(key.x, key.y);
        firstDraws.insert(random.unit());
    }
    EXPECT_EQ(firstDraws.size(), std::size(keys));
}

// The one-thread generator repeats the C library's rand() from its start (seed 1) draw for
// draw, with a state of its own: two of them side by side draw the same sequence.
TEST(LibcRandom, RepeatsTheCLibrarySequenceWithAStateOfItsOwn) {
    // srand(1) restarts the C library's sequence. Both LibcRandom objects must match it while
    // std::rand is called between their draws, so neither one reads or disturbs the library's
    // state.
    std::srand(1);
    LibcRandom first, second;
    for (int n = 0; n < 200000; ++n) {
        const int expected = std::rand();
        ASSERT_EQ(first.next(), expected) << "draw " << n;
        ASSERT_EQ(second.next(), expected) << "draw " << n;
    }
    LibcRandom unit;
    std::srand(1);
    // A fresh LibcRandom and a fresh srand(1) start at the same first draw. unit() must equal
    // next()/2147483647.0 exactly, not merely nearly.
    for (int n = 0; n < 1000; ++n) ASSERT_EQ(unit.unit(), std::rand() / 2147483647.0);
}

// 200 keys, (0..19, 0..9), with 50 draws each make 10,000 draws. The mean must be within 0.01 of
// 0.5, and each tenth of the interval must hold 1000 ± 200 draws.
TEST(KeyedRandom, DrawsAreSpreadOverTheUnitInterval) {
    KeyedRandom random;
    const int samples = 200, perSample = 50;
    double sum = 0.0;
    int below[10] = {};
    for (int s = 0; s < samples; ++s) {
        random.setKey(s % 20, s / 20);
        for (int n = 0; n < perSample; ++n) {
            const double u = random.unit();
            ASSERT_GE(u, 0.0);
            ASSERT_LT(u, 1.0);
            sum += u;
            // Truncating u*10 gives a bucket from 0 to 9. The ASSERT_LT above keeps the index
            // inside the array.
            ++below[static_cast<int>(u * 10)];
        }
    }
    const int total = samples * perSample;
    EXPECT_NEAR(sum / total, 0.5, 0.01);
    for (int d = 0; d < 10; ++d) EXPECT_NEAR(below[d], total / 10, total / 50) << "tenth " << d;
}

// ---- Band scans. ----

// Keeps every line by row, from any thread, and counts how often each row came.
class PictureRecorder final : public LineSink {
public:
    explicit PictureRecorder(const RenderSettings& settings) : settings_(settings) {}
    // Lines may come from several scan threads at once, so the lock guards both maps. A row handed
    // twice is overwritten and counted 2, which the band tests catch.
    void putLine(std::uint8_t* line, int row) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The width is read from settings on every line, so the recorder must not outlive the
        // settings it was given.
        lines[row].assign(line, line + settings_.display.width * 3);
        ++handedOver[row];
    }
    std::map<int, std::vector<std::uint8_t>> lines;
    std::map<int, int> handedOver;

private:
    const RenderSettings& settings_;
    std::mutex mutex_;
};

// What a scan handed over: the lines by row, and how often each row came.
struct Handed {
    std::map<int, std::vector<std::uint8_t>> lines;
    std::map<int, int> handedOver;
};

// onePass runs a single scan over the whole height on the fixture's context. parallel splits the
// same area across threads. The tests compare the two results.
struct BandScanTest : korvel::test::RenderTest {
    // The whole picture in one pass of the scan on one context (the single-threaded way).
    Handed onePass(int antialias, int height, bool drawing) {
        PictureRecorder sink{settings};
        DrawingSampler sampler(context, drawing);
        // Any antialias value other than AA_NONE or AA_QUICK falls to the adaptive scan.
        switch (antialias) {
        case AA_NONE: renderNone(0, height, settings.wholePicture().columns(), context, sampler, sink); break;
        case AA_QUICK: renderCorners(0, height, settings.wholePicture().columns(), context, sampler, sink); break;
        default: renderAdaptive(0, height, settings.wholePicture().columns(), context, sampler, sink); break;
        }
        return {sink.lines, sink.handedOver};
    }
    Handed parallel(int antialias, int height, int threads, bool drawing) {
        PictureRecorder sink{settings};
        // This is a copy, so setting antialias here leaves the fixture's settings unchanged for
        // the next onePass.
        RenderSettings run = settings;
        run.antialias = antialias;
        // The lambda builds a DrawingSampler for each RenderContext that renderParallel hands it,
        // carrying the same drawing flag.
        renderParallel(run, nullptr, PictureArea{0, 0, settings.display.width, height}, threads,
                       [drawing](RenderContext& c) { return std::make_unique<DrawingSampler>(c, drawing); }, sink);
        return {sink.lines, sink.handedOver};
    }
};

// The test covers 3 modes, 4 heights and 5 thread counts. Heights 1 and 9 give some threads little
// or nothing to scan. Each result must equal the one-pass picture, with every row handed over
// exactly once.
TEST_F(BandScanTest, BandsGiveThePictureOfOnePass) {
    settings.display.width = 23;
    settings.adaptDistance = 24;
    for (int antialias : {AA_NONE, AA_QUICK, AA_ADAPTIVE}) {
        for (int height : {1, 9, 37, 70}) {
            settings.display.height = height;
            const Handed expected = onePass(antialias, height, false);
            for (int threads : {1, 2, 3, 4, 7}) {
                SCOPED_TRACE(::testing::Message() << "mode " << antialias << ", height " << height << ", threads "
                                                << threads);
                const Handed got = parallel(antialias, height, threads, false);
                EXPECT_EQ(got.lines, expected.lines);
                for (int row = 0; row < height; ++row) EXPECT_EQ(got.handedOver.at(row), 1) << "row " << row;
            }
        }
    }
}

// The expected numbers agree with the height divided by eight times the threads, rounded up, then
// raised to at least 8. For example, 481/16 gives 31, and 37/32 gives 2, which is raised to 8. The
// plain scan gets one line.
TEST_F(BandScanTest, BandsAreAtLeastEightLinesExceptForThePlainScan) {
    EXPECT_EQ(bandLines(AA_NONE, 480, 2), 1);
    EXPECT_EQ(bandLines(AA_QUICK, 480, 2), 30);
    EXPECT_EQ(bandLines(AA_ADAPTIVE, 481, 2), 31);
    EXPECT_EQ(bandLines(AA_QUICK, 37, 4), 8);
    EXPECT_EQ(bandLines(AA_ADAPTIVE, 1, 64), 8);
}

// With jitter and drawing samplers, the two-thread picture is the reference. Other thread counts,
// and a single keyed one-pass scan, must reproduce it byte for byte. This can only hold if draws
// follow each sample's key rather than the thread that takes it.
TEST_F(BandScanTest, KeyedDrawsGiveOnePictureForAnyNumberOfThreads) {
    settings.display.width = 19;
    settings.adaptDistance = 16;
    settings.jitter = 1;
    for (int antialias : {AA_NONE, AA_QUICK, AA_ADAPTIVE}) {
        const int height = 29;
        settings.display.height = height;
        SCOPED_TRACE(::testing::Message() << "mode " << antialias);
        const Handed two = parallel(antialias, height, 2, true);
        // This check stops an empty result from matching another empty result.
        ASSERT_EQ(two.lines.size(), static_cast<std::size_t>(height));
        for (int threads : {1, 3, 4, 6}) EXPECT_EQ(parallel(antialias, height, threads, true).lines, two.lines);

        // One pass keyed the same way, as a single band: the same picture too.
        KeyedRandom keyed;
        // The single pass uses a KeyedRandom in its own context, instead of the fixture's
        // generator, so its draws can match the parallel ones.
        RenderContext keyedContext(settings, keyed);
        PictureRecorder single{settings};
        DrawingSampler sampler(keyedContext, true);
        if (antialias == AA_NONE) renderNone(0, height, settings.wholePicture().columns(), keyedContext, sampler, single);
        if (antialias == AA_QUICK) renderCorners(0, height, settings.wholePicture().columns(), keyedContext, sampler, single);
        if (antialias == AA_ADAPTIVE) renderAdaptive(0, height, settings.wholePicture().columns(), keyedContext, sampler, single);
        EXPECT_EQ(single.lines, two.lines);
    }
}

TEST_F(BandScanTest, JitterOfASampleIsDrawnWithItsKey) {
    settings.display.width = 2;
    settings.display.height = 1;
    settings.jitter = 1;
    // Positions are kept in call order. A 2×1 plain scan calls the recorder once per pixel.
    struct Recorder final : PrimarySampler {
        void sample(double x, double y, Color& colour) override {
            positions.emplace_back(x, y);
            colour = {0, 0, 0};
        }
        std::vector<std::pair<double, double>> positions;
    } sampler;
    KeyedRandom keyed;
    RenderContext keyedContext(settings, keyed);
    PictureRecorder sink{settings};
    renderNone(0, 1, settings.wholePicture().columns(), keyedContext, sampler, sink);

    KeyedRandom expected;
    ASSERT_EQ(sampler.positions.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        // Pixel i of row 0 is keyed (i, 0). Its jitter takes the first two draws under that key: x
        // first, then y.
        expected.setKey(i, 0);
        const double rx = expected.unit();
        const double ry = expected.unit();
        EXPECT_EQ(sampler.positions[i].first, i + rx);
        EXPECT_EQ(sampler.positions[i].second, 0 + ry);
    }
}

// The sampler fails only on row 40, for x above 3. In every mode and thread count, renderParallel
// must stop and rethrow the FatalError with its status, report and stderr flag intact.
TEST_F(BandScanTest, AFailureInOneThreadStopsTheScanAndIsRethrown) {
    settings.display.width = 8;
    settings.adaptDistance = 24;
    struct Failing final : PrimarySampler {
        void sample(double x, double y, Color& colour) override {
            if (y > 40.0 && y < 41.0 && x > 3.0) fatal(1, "\n Priority queue overflow\n", true);
            colour = edgyPicture(x, y);
        }
    };
    for (int antialias : {AA_NONE, AA_QUICK, AA_ADAPTIVE}) {
        for (int threads : {1, 2, 4}) {
            SCOPED_TRACE(::testing::Message() << "mode " << antialias << ", threads " << threads);
            settings.display.height = 300;
            PictureRecorder sink{settings};
            try {
                settings.antialias = antialias;
                renderParallel(settings, nullptr, settings.wholePicture(), threads,
                               [](RenderContext&) { return std::make_unique<Failing>(); }, sink);
                // This is reached only if renderParallel returns without throwing.
                ADD_FAILURE() << "the scan went on";
            } catch (const FatalError& error) {
                EXPECT_EQ(error.status, 1);
                EXPECT_EQ(error.report, "\n Priority queue overflow\n");
                EXPECT_TRUE(error.toStderr);
            }
            // This check runs whether or not the error was caught, so a line whose sample failed
            // is never handed over.
            EXPECT_EQ(sink.handedOver.count(40), 0u) << "the failing line is never handed over";
        }
    }
}

// ---- Which renders draw. ----

// One scene of the table below, made afresh for every case.
struct DrawingWorld {
    // Members are built in declaration order, so scene must be declared before into, which takes a
    // reference to scene.records.
    Scene scene;
    ElementStore into{scene.records};
    RenderSettings settings;
    Surface plain, fuzzy;
    // This passes the address of plain or fuzzy, which are members that live as long as the world.
    void addSphere(const Surface& surface, double x) { setSurfaceAttrib(into, makeSphere(into, x, 0, 0, 1), &surface); }
    void addLight(int shadowType) {
        // The light is a point light at height 10 with the given shadow type, radius 1 and 4
        // samples.
        makeLight(into, 0, 0, 10, 1, 1, 1, LIGHT_POINT, ATTENUATION_NONE, shadowType, 1.0, 4, 0.9, 0.8, 0, 0, -1);
    }
    // This must run after the case's setUp, so that everything it adds reaches the scene.
    void finish() { takeElements(scene, into); }
};

// Each case starts from six plain spheres and a sharp light, then changes one thing.
// renderDrawsRandom must give the expected answer both before and after the bounding build.
TEST(DrawsRandom, DrawingScenes) {
    const struct Case {
        const char* what;
        void (*setUp)(DrawingWorld&);
        bool draws;
    } cases[] = {
        {"plain spheres, a sharp light", [](DrawingWorld&) {}, false},
        {"jitter", [](DrawingWorld& t) { t.settings.jitter = 1; }, true},
        {"depth of field", [](DrawingWorld& t) { t.scene.camera.aperture = 0.1; }, true},
        {"aperture 0", [](DrawingWorld& t) { t.scene.camera.aperture = 0.0; }, false},
        {"a smooth light", [](DrawingWorld& t) { t.addLight(SHADOW_SMOOTH); }, true},
        {"a fuzzy mirror", [](DrawingWorld& t) { t.addSphere(t.fuzzy, 5); }, true},
        {"fuzzy without reflection",
         [](DrawingWorld& t) {
             // Fuzzy type and samples are kept, but nothing is reflected.
             t.fuzzy.reflection = 0.0;
             t.addSphere(t.fuzzy, 5);
         },
         false},
        {"a sharp mirror",
         [](DrawingWorld& t) {
             // Reflection and samples are kept, but the type is the sharp one.
             t.fuzzy.reflection_type = 0;
             t.addSphere(t.fuzzy, 5);
         },
         false},
        {"a fuzzy mirror without samples",
         [](DrawingWorld& t) {
             // The fuzzy mirror has no samples.
             t.fuzzy.reflection_samples = 0;
             t.addSphere(t.fuzzy, 5);
         },
         false},
        {"a smooth light without samples",
         [](DrawingWorld& t) {
             // The light is smooth, but it has 0 samples.
             makeLight(t.into, 0, 0, 10, 1, 1, 1, LIGHT_POINT, ATTENUATION_NONE, SHADOW_SMOOTH, 1.0, 0, 0.9, 0.8, 0, 0,
                       -1);
         },
         false},
        {"depth of field without samples",
         [](DrawingWorld& t) {
             t.scene.camera.aperture = 0.1;
             // The aperture is open, but there are no camera samples.
             t.scene.camera.samples = 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawingWorld t;
        // These defaults let every case change exactly one field. The camera has samples, so only
        // the aperture decides depth of field, and the fuzzy surface would draw unless a case
        // turns one thing off.
        t.scene.camera.samples = 16;
        t.fuzzy.reflection = 0.5;
        t.fuzzy.reflection_type = 1;
        t.fuzzy.reflection_samples = 10;
        // Spheres of radius 1 are placed at x = 0, 3, ..., 15.
        for (int k = 0; k < 6; ++k) t.addSphere(t.plain, k * 3.0);
        t.addLight(SHADOW_SHARP);
        c.setUp(t);
        t.finish();
        EXPECT_EQ(renderDrawsRandom(t.scene, t.settings), c.draws);
        // The same after the hierarchy build, where the primitives hang below bounding nodes.
        buildBoundingSlabs(t.scene);
        EXPECT_EQ(t.scene.objects->type, TYPE_BOUND);
        EXPECT_EQ(renderDrawsRandom(t.scene, t.settings), c.draws);
    }
}

} // namespace
