// fast_search.cpp - the searches of --fast-search on an Embree hierarchy (fast_search.h).
#include "accel/fast_search.h"

#include <dlfcn.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "accel/bound.h"
#include "accel/intersec.h"
#include "accel/pqueue.h"
#include "accel/slab_kernels.h"
#include "objects/primitive.h"
#include "objects/shared_edges.h"
#include "scene/error.h"

#ifndef KORVEL_EMBREE_SONAME
#define KORVEL_EMBREE_SONAME "libembree3.so.3"
#endif

namespace korvel {

namespace {

// Embree, opened the first time a fast search is built: a run without --fast-search
// neither loads it nor its threading library, and pays nothing for them at start-up.
struct Embree {
    decltype(&::rtcNewDevice) newDevice = nullptr;
    decltype(&::rtcGetDeviceError) getDeviceError = nullptr;
    decltype(&::rtcReleaseDevice) releaseDevice = nullptr;
    decltype(&::rtcNewScene) newScene = nullptr;
    decltype(&::rtcSetSceneFlags) setSceneFlags = nullptr;
    decltype(&::rtcSetSceneBuildQuality) setSceneBuildQuality = nullptr;
    decltype(&::rtcCommitScene) commitScene = nullptr;
    decltype(&::rtcReleaseScene) releaseScene = nullptr;
    decltype(&::rtcNewGeometry) newGeometry = nullptr;
    decltype(&::rtcSetGeometryUserPrimitiveCount) setUserPrimitiveCount = nullptr;
    decltype(&::rtcSetGeometryUserData) setUserData = nullptr;
    decltype(&::rtcSetGeometryBoundsFunction) setBoundsFunction = nullptr;
    decltype(&::rtcSetGeometryIntersectFunction) setIntersectFunction = nullptr;
    decltype(&::rtcSetGeometryOccludedFunction) setOccludedFunction = nullptr;
    decltype(&::rtcCommitGeometry) commitGeometry = nullptr;
    decltype(&::rtcAttachGeometry) attachGeometry = nullptr;
    decltype(&::rtcReleaseGeometry) releaseGeometry = nullptr;
    decltype(&::rtcIntersect1) intersect1 = nullptr;
    decltype(&::rtcOccluded1) occluded1 = nullptr;
    // Embree's threading library (TBB), reached through Embree's handle: a handle on its
    // scheduler taken before a device is made, and the wait for its worker threads once the
    // device is gone. Either may be missing (another threading build): nothing is waited for.
    void (*schedulerGet)(void* handle) = nullptr;
    bool (*schedulerFinalize)(void* handle, std::intptr_t mode) = nullptr;
    std::string why; /**< empty when every function was found */
};

template <class F>
void bind(void* library, F& function, const char* name, std::string& why) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function && why.empty()) why = std::string("no ") + name + " in " KORVEL_EMBREE_SONAME;
}

const Embree& embree() {
    static const Embree loaded = [] {
        Embree e;
        void* library = dlopen(KORVEL_EMBREE_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* error = dlerror();
            e.why = std::string(KORVEL_EMBREE_SONAME " cannot be loaded: ") + (error ? error : "unknown reason");
            return e;
        }
        bind(library, e.newDevice, "rtcNewDevice", e.why);
        bind(library, e.getDeviceError, "rtcGetDeviceError", e.why);
        bind(library, e.releaseDevice, "rtcReleaseDevice", e.why);
        bind(library, e.newScene, "rtcNewScene", e.why);
        bind(library, e.setSceneFlags, "rtcSetSceneFlags", e.why);
        bind(library, e.setSceneBuildQuality, "rtcSetSceneBuildQuality", e.why);
        bind(library, e.commitScene, "rtcCommitScene", e.why);
        bind(library, e.releaseScene, "rtcReleaseScene", e.why);
        bind(library, e.newGeometry, "rtcNewGeometry", e.why);
        bind(library, e.setUserPrimitiveCount, "rtcSetGeometryUserPrimitiveCount", e.why);
        bind(library, e.setUserData, "rtcSetGeometryUserData", e.why);
        bind(library, e.setBoundsFunction, "rtcSetGeometryBoundsFunction", e.why);
        bind(library, e.setIntersectFunction, "rtcSetGeometryIntersectFunction", e.why);
        bind(library, e.setOccludedFunction, "rtcSetGeometryOccludedFunction", e.why);
        bind(library, e.commitGeometry, "rtcCommitGeometry", e.why);
        bind(library, e.attachGeometry, "rtcAttachGeometry", e.why);
        bind(library, e.releaseGeometry, "rtcReleaseGeometry", e.why);
        bind(library, e.intersect1, "rtcIntersect1", e.why);
        bind(library, e.occluded1, "rtcOccluded1", e.why);
        // tbb::detail::r1::get(task_scheduler_handle&) and finalize(task_scheduler_handle&, intptr_t)
        e.schedulerGet = reinterpret_cast<void (*)(void*)>(
            dlsym(library, "_ZN3tbb6detail2r13getERNS0_2d121task_scheduler_handleE"));
        e.schedulerFinalize = reinterpret_cast<bool (*)(void*, std::intptr_t)>(
            dlsym(library, "_ZN3tbb6detail2r18finalizeERNS0_2d121task_scheduler_handleEl"));
        if (!e.schedulerGet || !e.schedulerFinalize) {
            e.schedulerGet = nullptr;
            e.schedulerFinalize = nullptr;
        }
        return e;
    }();
    return loaded;
}

// From this many primitives on, Embree builds its quick hierarchy.
constexpr std::size_t kQuickBuild = 50000;

// Boxes with a coordinate beyond this (planes reach kFar) stay out of Embree.
constexpr double kWideCoordinate = 1e9;

// The next float above F (finite F), without a call into the math library.
inline float nextUp(float f) {
    if (f == 0.0f) return std::numeric_limits<float>::denorm_min();
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    return std::bit_cast<float>(f > 0.0f ? bits + 1u : bits - 1u);
}

// The nearest float not below (up) or not above (down) V.
inline float floatUp(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? nextUp(f) : f;
}
inline float floatDown(double v) { return -floatUp(-v); }

FastSearch::Entry entryOf(const Object* object) {
    Vector bmin, bmax;
    objectBounds(object, bmin, bmax);
    return FastSearch::Entry{{bmin.x, bmax.x, bmin.y, bmax.y, bmin.z, bmax.z}, object};
}

bool isWide(const FastSearch::Entry& e) {
    for (double v : e.extents)
        if (!(std::fabs(v) <= kWideCoordinate)) return true;
    return false;
}

// The primitives under ROOT, in no particular order, and how many elements the tree has.
void collect(const Object* root, std::vector<const Object*>& out, int& elements) {
    std::vector<const Object*> pending{root};
    pending.reserve(64);
    while (!pending.empty()) {
        const Object* element = pending.back();
        pending.pop_back();
        ++elements;
        if (element->type != TYPE_BOUND) {
            out.push_back(element);
            continue;
        }
        const BoundNode* node = static_cast<const BoundNode*>(element);
        const Object* const* kids = node->childArray();
        for (int i = 0; i < node->children.count; ++i) pending.push_back(kids[i]);
    }
}

} // namespace

// What one search carries through Embree's callbacks. The Embree context comes first, so
// the callbacks find the rest from the context pointer they are handed.
struct FastQuery {
    RTCIntersectContext rtc;
    const FastSearch* self;
    const Ray* ray;
    ScalarSlab::Ray slab;
    const Object* leaveOut;
    double limit;
    SearchStats* stats;
    // Nearest search: the strictly nearest hit of the faces' own tests, and of second looks.
    const Object* found = nullptr;
    double best;
    double foundKey = 0.0;
    bool tie = false;
    double runnerUp; /**< the nearest hit of the faces' own tests on another primitive */
    Hit hit;
    const Object* secondFound = nullptr;
    double second;
    double secondKey = 0.0;
    bool secondTie = false;
    Hit secondHit;
    // Shadow search.
    bool isBlocked = false;
    const FastSearch::Entry* blocker = nullptr; /**< what settled it */
    bool unsure = false; /**< a hit whose key lies beyond the light */
    double shift = 0.0;  /**< where Embree's ray starts along ours */

    FastQuery(const FastSearch* s, const Ray& r, double lim, const Object* out, SearchStats* st)
        : self(s), ray(&r), slab(ScalarSlab::prepare(makeSlabRay(r), lim)), leaveOut(out), limit(lim), stats(st),
          best(lim), runnerUp(lim), second(lim) {
        rtcInitIntersectContext(&rtc);
    }

    // The primitive's exact test, then its slab test as the walk makes it: the hit and its
    // KEY. 0 when it is not hit before the limit or its box is not crossed. The slab test is
    // made only when the hit could matter (`matters`): its answer cannot change the search's
    // otherwise. Counting searches test the box first, as the walk does, to count as it does.
    template <class Matters>
    int test(const FastSearch::Entry& e, double& key, Hit& local, Matters matters) const {
        if (e.object == leaveOut) return 0;
        double tnear[4];
        if (stats) {
            if (!ScalarSlab::test(e.extents, 1, slab, tnear)) return 0;
            const int met = objectIntersect(e.object, *ray, local);
            stats->tested(e.object->type, met != 0);
            if (met == 0 || !(local.t < limit)) return 0;
            key = tnear[0];
            return met;
        }
        const int met = objectIntersect(e.object, *ray, local);
        if (met == 0 || !(local.t < limit) || !matters(met, local.t)) return 0;
        if (!ScalarSlab::test(e.extents, 1, slab, tnear)) return 0;
        key = tnear[0];
        return met;
    }

    void considerNearest(const FastSearch::Entry& e) {
        double key;
        Hit local;
        const int met = test(e, key, local, [this](int kind, double t) {
            return kind == 1 ? t <= best || t < runnerUp : t <= second;
        });
        if (met == 1) {
            if (local.t < best) {
                if (found) runnerUp = best;
                best = local.t;
                hit = local;
                found = e.object;
                foundKey = key;
                tie = false;
            } else if (local.t == best && e.object != found) {
                tie = true;
            } else if (local.t < runnerUp && e.object != found) {
                runnerUp = local.t;
            }
        } else if (met == 2) {
            if (local.t < second) {
                second = local.t;
                secondHit = local;
                secondFound = e.object;
                secondKey = key;
                secondTie = false;
            } else if (local.t == second && e.object != secondFound) {
                secondTie = true;
            }
        }
    }

    // True once the shadow ray is settled blocked.
    bool considerShadow(const FastSearch::Entry& e) {
        double key;
        Hit local;
        if (!test(e, key, local, [](int, double) { return true; })) return false;
        if (key <= limit) {
            isBlocked = true;
            blocker = &e;
            return true;
        }
        unsure = true;
        return false;
    }

    // What Embree may cull beyond, along its ray that starts `shift` along ours: no nearer
    // than any box holding a hit at the best distance (the limit before any hit).
    float cullDistance() const {
        return floatUp(best - shift + std::fabs(best) * 0x1p-30 + 4.0 * self->margin_);
    }
};

namespace {

struct BuildData {
    const FastSearch::Entry* entries;
    double margin;
    double centre[3];
};

void entryBounds(const RTCBoundsFunctionArguments* args) {
    const auto* data = static_cast<const BuildData*>(args->geometryUserPtr);
    const double* e = data->entries[args->primID].extents;
    const double m = data->margin;
    const double* c = data->centre;
    RTCBounds* b = args->bounds_o;
    b->lower_x = floatDown(e[0] - c[0] - m);
    b->upper_x = floatUp(e[1] - c[0] + m);
    b->lower_y = floatDown(e[2] - c[1] - m);
    b->upper_y = floatUp(e[3] - c[1] + m);
    b->lower_z = floatDown(e[4] - c[2] - m);
    b->upper_z = floatUp(e[5] - c[2] + m);
}

} // namespace

// The callbacks get the query through Embree's context; the entries through the query.
struct FastCallbacks {
    static void intersect(const RTCIntersectFunctionNArguments* args) {
        if (!args->valid[0]) return;
        FastQuery& q = *reinterpret_cast<FastQuery*>(args->context);
        q.considerNearest(q.self->boxes_[args->primID]);
        RTCRayHit* rayhit = reinterpret_cast<RTCRayHit*>(args->rayhit);
        const float cull = q.cullDistance();
        if (cull < rayhit->ray.tfar) rayhit->ray.tfar = cull;
    }
    static void occluded(const RTCOccludedFunctionNArguments* args) {
        if (!args->valid[0]) return;
        FastQuery& q = *reinterpret_cast<FastQuery*>(args->context);
        if (q.considerShadow(q.self->boxes_[args->primID]))
            reinterpret_cast<RTCRay*>(args->ray)->tfar = -std::numeric_limits<float>::infinity();
    }
};

namespace {

[[noreturn]] void embreeFailed(RTCDevice device) {
    const RTCError error = device ? embree().getDeviceError(device) : RTC_ERROR_UNKNOWN;
    if (error == RTC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    fatal(1, format("\n The fast search could not be built (Embree error %d)\n", static_cast<int>(error)), true);
}

} // namespace

FastSearch::FastSearch(const Object* root, int threads, std::size_t fewest, std::size_t most, std::size_t elements)
    : root_(root) {
    if (!root || root->type != TYPE_BOUND) return; // nothing to search, or one primitive: the walk is direct
    // A node has two children or more, so at least half the elements are primitives.
    if (elements > 0 && (elements + 1) / 2 > most && elements < static_cast<std::size_t>(INT_MAX / 2 - 2)) {
        // Room for twice as many, should the count leave out the nodes.
        elements_ = static_cast<int>(2 * elements);
        walkOnly_ = true;
        return;
    }
    std::vector<const Object*> primitives;
    collect(root, primitives, elements_);
    if (primitives.size() < fewest || primitives.size() > most) {
        walkOnly_ = true;
        return;
    }
    boxes_.reserve(primitives.size());
    // The walk's order of the primitives is kept for those tested for every ray; nothing
    // depends on it, as every candidate is tested.
    for (const Object* p : primitives) {
        const Entry e = entryOf(p);
        if (isWide(e)) {
            wide_.push_back(e);
            continue;
        }
        boxes_.push_back(e);
    }
    if (boxes_.empty()) return;
    // The box around everything Embree holds; Embree works relative to its centre, with
    // coordinates no larger than its half size.
    double lo[3] = {kFar, kFar, kFar}, hi[3] = {-kFar, -kFar, -kFar};
    for (const Entry& e : boxes_)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], e.extents[2 * a]);
            hi[a] = std::max(hi[a], e.extents[2 * a + 1]);
        }
    double half = 0.0, far = 0.0;
    for (int a = 0; a < 3; ++a) {
        centre_[a] = 0.5 * lo[a] + 0.5 * hi[a];
        half = std::max({half, hi[a] - centre_[a], centre_[a] - lo[a]});
        far = std::max(far, std::fabs(centre_[a]));
    }
    // A ray is handed to Embree from where it enters that box (or from its origin inside
    // it), so its float form, taken relative to the centre, strays from the double ray by
    // at most about 5 x half x 2^-24 where it can cross a box, and Embree's box test (which
    // for user geometry has no robust form) errs by a few float roundings of numbers no
    // larger than that; the margin is 256 x half x 2^-24, and covers the rounding of the
    // shift and of the centred coordinates too.
    margin_ = std::max({half * 0x1p-16, far * 0x1p-28, 1e-300});
    for (int a = 0; a < 3; ++a) {
        scope_[2 * a] = lo[a] - 8.0 * margin_;
        scope_[2 * a + 1] = hi[a] + 8.0 * margin_;
    }
    // Beyond this, the shift itself could round by more than the margin: the walk searches.
    reach_ = (half + far) * 0x1p20;

    const Embree& rtc = embree();
    if (!rtc.why.empty()) fatal(1, "\n --fast-search needs Embree 3: " + rtc.why + "\n", true);
    const std::string config = "threads=" + std::to_string(std::max(1, threads)) + ",set_affinity=0";
    if (rtc.schedulerGet) rtc.schedulerGet(&scheduler_);
    RTCDevice device = rtc.newDevice(config.c_str());
    if (!device) embreeFailed(nullptr);
    device_ = device;
    RTCScene scene = rtc.newScene(device);
    if (!scene) embreeFailed(device);
    scene_ = scene;
    rtc.setSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
    // The best hierarchy pays on scenes of some thousand primitives, where many rays meet each
    // one; on big scenes its build costs more than it saves, and needs more memory.
    rtc.setSceneBuildQuality(scene, boxes_.size() < kQuickBuild ? RTC_BUILD_QUALITY_HIGH : RTC_BUILD_QUALITY_LOW);
    RTCGeometry geometry = rtc.newGeometry(device, RTC_GEOMETRY_TYPE_USER);
    if (!geometry) embreeFailed(device);
    BuildData data{boxes_.data(), margin_, {centre_[0], centre_[1], centre_[2]}};
    rtc.setUserPrimitiveCount(geometry, static_cast<unsigned>(boxes_.size()));
    rtc.setUserData(geometry, &data);
    rtc.setBoundsFunction(geometry, entryBounds, &data);
    rtc.setIntersectFunction(geometry, FastCallbacks::intersect);
    rtc.setOccludedFunction(geometry, FastCallbacks::occluded);
    rtc.commitGeometry(geometry);
    rtc.attachGeometry(scene, geometry);
    rtc.releaseGeometry(geometry);
    rtc.commitScene(scene);
    if (rtc.getDeviceError(device) != RTC_ERROR_NONE) embreeFailed(device);
}

FastSearch::~FastSearch() {
    const Embree& rtc = embree();
    if (scene_) rtc.releaseScene(static_cast<RTCScene>(scene_));
    if (device_) rtc.releaseDevice(static_cast<RTCDevice>(device_));
    // Waits for the worker threads to end, unless another search still uses them (then it
    // only lets go): a process never ends with a worker half gone, which a leak checker's
    // scan of the threads at exit trips over.
    constexpr std::intptr_t kFinalizeNothrowing = 1;
    if (scheduler_) rtc.schedulerFinalize(&scheduler_, kFinalizeNothrowing);
}

int FastSearch::walk(const Ray& ray, double limit, Hit& hit, const Object* leaveOut, SearchStats* stats,
                     bool fallBack) const {
    // A queue that grows as far as the scene can fill it: the walk holds each element at most once.
    thread_local std::unique_ptr<PriorityQueue> queue;
    const int capacity = elements_ < INT_MAX - 2 ? elements_ + 2 : INT_MAX;
    if (!queue || queue->capacity < capacity) queue = std::make_unique<PriorityQueue>(capacity);
    if (stats) {
        if (fallBack) ++stats->fallbacks;
        return intersect(root_, ray, limit, hit, leaveOut, *queue, *stats);
    }
    return intersect(root_, ray, limit, hit, leaveOut, *queue);
}

namespace {

// Whether Embree may search the ray: its origin within the reach, its direction a direction
// (a ray of not-a-number components goes to the walk, which answers it as it does).
bool withinReach(const Ray& ray, double reach) {
    const Vector& o = ray.origin;
    const Vector& d = ray.direction;
    return std::fabs(o.x) <= reach && std::fabs(o.y) <= reach && std::fabs(o.z) <= reach && std::fabs(d.x) <= 2.0 &&
           std::fabs(d.y) <= 2.0 && std::fabs(d.z) <= 2.0;
}

} // namespace

// Where the ray enters the scope around Embree's boxes (0 when it starts inside), or -1
// when it misses it; then the float ray from there, relative to the centre.
double FastSearch::enterScope(const Ray& ray, RTCRay& out) const {
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    // Rays leaving a surface start inside: nothing to work out.
    const bool inside = o[0] >= scope_[0] && o[0] <= scope_[1] && o[1] >= scope_[2] && o[1] <= scope_[3] &&
                        o[2] >= scope_[4] && o[2] <= scope_[5];
    double tn = 0.0, tf = kFar * 1e10;
    for (int a = 0; a < 3 && !inside; ++a) {
        if (d[a] == 0.0) {
            if (o[a] < scope_[2 * a] || o[a] > scope_[2 * a + 1]) return -1.0;
            continue;
        }
        const double t1 = (scope_[2 * a] - o[a]) / d[a];
        const double t2 = (scope_[2 * a + 1] - o[a]) / d[a];
        tn = std::max(tn, std::min(t1, t2));
        tf = std::min(tf, std::max(t1, t2));
    }
    if (tn > tf) return -1.0;
    // The scope is wider than every box by several margins: starting a little before it
    // loses nothing.
    const double shift = tn > 0.0 ? tn : 0.0;
    out.org_x = static_cast<float>(o[0] + shift * d[0] - centre_[0]);
    out.org_y = static_cast<float>(o[1] + shift * d[1] - centre_[1]);
    out.org_z = static_cast<float>(o[2] + shift * d[2] - centre_[2]);
    out.tnear = 0.0f;
    out.dir_x = static_cast<float>(d[0]);
    out.dir_y = static_cast<float>(d[1]);
    out.dir_z = static_cast<float>(d[2]);
    out.time = 0.0f;
    out.mask = UINT_MAX;
    out.id = 0;
    out.flags = 0;
    return shift;
}

int FastSearch::nearest(const Ray& ray, double limit, Hit& hit, const Object* leaveOut, SearchStats* stats) const {
    if (walkOnly_) return walk(ray, limit, hit, leaveOut, stats, false);
    if (!scene_ && wide_.empty()) {
        // No tree: no primitive, or one, tested as the walk tests it.
        if (!root_ || root_ == leaveOut) return 0;
        Hit local;
        const int met = objectIntersect(root_, ray, local);
        if (stats) stats->tested(root_->type, met != 0);
        if (met && local.t < limit) {
            hit = local;
            return 1;
        }
        return 0;
    }
    if (stats) ++stats->fastSearches;
    if (!withinReach(ray, reach_) && scene_) return walk(ray, limit, hit, leaveOut, stats);
    FastQuery q(this, ray, limit, leaveOut, stats);
    for (const Entry& e : wide_) q.considerNearest(e);
    RTCRayHit rayhit;
    if (scene_ && (q.shift = enterScope(ray, rayhit.ray)) >= 0.0) {
        rayhit.ray.tfar = q.cullDistance();
        rayhit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rayhit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        if (rayhit.ray.tfar >= 0.0f) embree().intersect1(static_cast<RTCScene>(scene_), &q.rtc, &rayhit);
    }
    if (q.found && q.tie) return walk(ray, limit, hit, leaveOut, stats);
    // A winner entered beyond its hit: the walk still reaches it when no other primitive is
    // hit nearer than its key (its best until then is no nearer than the key), and Embree
    // saw every primitive hit that near.
    if (q.found && q.foundKey > q.best && (q.runnerUp < q.foundKey || q.foundKey > q.best + margin_))
        return walk(ray, limit, hit, leaveOut, stats);
    // A second look's hit is kept when the walk tests its face: surely so when its key is
    // not beyond the walk's final best.
    const bool secondWins = q.secondFound && q.second < q.best;
    if (secondWins && (q.secondTie || q.secondKey > q.best)) return walk(ray, limit, hit, leaveOut, stats);
    if (secondWins && !(q.found && secondLookVetoed(q.found, q.secondFound, ray))) {
        hit = q.secondHit;
        return 1;
    }
    if (!q.found) return 0;
    hit = q.hit;
    return 1;
}

int FastSearch::blocked(const Ray& ray, double limit, const Object* leaveOut, SearchStats* stats,
                        const Entry** hint) const {
    Hit unused;
    if (walkOnly_ || (!scene_ && wide_.empty())) return nearest(ray, limit, unused, leaveOut, stats);
    if (stats) ++stats->fastSearches;
    if (!withinReach(ray, reach_) && scene_) return walk(ray, limit, unused, leaveOut, stats);
    FastQuery q(this, ray, limit, leaveOut, stats);
    // The hint settles the ray as any other crossed primitive hit before the light would;
    // one that does not is met again by the search below, with the same answer.
    if (hint && *hint && q.considerShadow(**hint)) {
        if (stats) ++stats->hinted;
        return 1;
    }
    bool settled = false;
    for (const Entry& e : wide_)
        if ((settled = q.considerShadow(e))) break;
    RTCRay r;
    if (!settled && scene_ && (q.shift = enterScope(ray, r)) >= 0.0) {
        r.tfar = q.cullDistance();
        if (r.tfar >= 0.0f) embree().occluded1(static_cast<RTCScene>(scene_), &q.rtc, &r);
    }
    if (q.isBlocked) {
        if (hint) *hint = q.blocker;
        return 1;
    }
    if (q.unsure) return walk(ray, limit, unused, leaveOut, stats);
    return 0;
}

} // namespace korvel
