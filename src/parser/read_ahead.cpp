// read_ahead.cpp - the regions of a big file, the worker threads that read them, and the
// main thread's taking of each batch at its place.
#include "parser/read_ahead.h"

#include "objects/instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parser/blocks.h"
#include "parser/parser.h"
#include "scene/arena.h"
#include "scene/parallel.h"
#include "scene/records.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/surface.h"

namespace korvel {

namespace {

// A region longer than this (a stretch without a place where a primitive block seems to
// start) is left to the main thread, and no worker needs a buffer that big.
constexpr std::uint64_t kLongestRegion = std::uint64_t{16} << 20;

// Consecutive primitive blocks a worker read without a fault.
struct Batch {
    std::uint64_t start = 0;          /**< offset of the first block's keyword */
    int keyword = 0;                  /**< the first block's keyword */
    int count = 0;                    /**< blocks */
    const Surface* surface = nullptr; /**< what its elements point at; null when not known */
    std::uint64_t end = 0;            /**< offset after the last block's '}' */
    int lines = 0;                    /**< line feeds from `start` to `end` */
    std::uint64_t lineStart = 0;      /**< where the line after the last of them starts */
    PrimitiveRun made;
    ElementCounts counts; /**< the primitives' counts the batch hands over */
};

enum class State : unsigned char {
    Queued,  /**< waiting for a worker */
    Reading, /**< a worker reads it */
    Read,    /**< read: its batches and surfaces are there */
    Dropped, /**< not wanted: the main thread reads that stretch itself */
};

// A stretch of the file one worker reads, from where a primitive block seems to start.
struct Region {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    State state = State::Queued;
    // The surface expected current at `start`, set as a worker takes it: where the nearest
    // region before it that has been read ended. A batch that finds another one current
    // when it joins the scene has its elements given that one then.
    const Surface* first = nullptr;
    // Written by the worker that reads it, read by others once it is Read.
    const Surface* last = nullptr; /**< the surface expected current at `end` */
    bool followed = false;         /**< read to its end, so `last` holds */
    std::vector<Batch> batches;
    std::vector<std::pair<std::uint64_t, Surface*>> surfaces; /**< surface block keyword offset, record */
    // The main thread's.
    bool settled = false; /**< seen Read or Dropped, which no worker changes any more */
    std::size_t nextBatch = 0;
    std::size_t nextSurface = 0;
};

} // namespace

// The regions of one file.
struct Plan {
    std::string path;
    int fd = -1;
    const Surface* surface = nullptr; /**< current where the first region starts */
    std::deque<Region> regions;       /**< in the file's order; added to while the plan is made */
    std::size_t firstQueued = 0;      /**< the workers look for work from here */
    std::size_t current = 0;          /**< the main thread's: the region its reading is in */
    int reading = 0;                  /**< regions workers are reading */

    // The next region waiting for a worker, or null; it is given the surface expected at its
    // start. Only surface blocks in the regions between it and the nearest one read before
    // it (few: they are being read at the same time) make that guess wrong.
    Region* nextQueued() {
        while (firstQueued < regions.size() && regions[firstQueued].state != State::Queued) ++firstQueued;
        if (firstQueued == regions.size()) return nullptr;
        Region& region = regions[firstQueued];
        region.first = surface;
        for (std::size_t i = firstQueued; i-- > 0;) {
            if (regions[i].state == State::Read && regions[i].followed) {
                region.first = regions[i].last;
                break;
            }
        }
        ++firstQueued;
        return &region;
    }
};

namespace {

constexpr std::uint64_t kNowhere = ~std::uint64_t{0};
constexpr std::uint64_t kTheEnd = kNowhere - 1;

// ---- Looking through what is not a primitive block ----

// Follows bytes in memory as the lexer reads them at the top level, without reading the
// values: comments, strings and blocks are skipped whole.
class Follow {
public:
    Follow(const unsigned char* bytes, std::size_t size, std::uint64_t base, std::uint64_t from)
        : begin_(bytes), at_(bytes + (from - base)), end_(bytes + size), base_(base) {}

    // From the token at `from`, which starts no primitive block, to the keyword of the next
    // primitive block at the top level: its offset; kTheEnd when the bytes end first (at the
    // top level), kNowhere when they hold something this cannot follow. The keyword of each
    // surface block on the way goes
    // to `surfaces` with a record made for it, which `surface` then is; after an include,
    // `surface` is null (the included file may hold surface blocks).
    std::uint64_t toNextPrimitive(std::vector<std::pair<std::uint64_t, Surface*>>& surfaces,
                                  const Surface*& surface, ElementStore& store) {
        for (;;) {
            int c = skipBlanksAndComments();
            if (c == EOF) return at_ == end_ ? kTheEnd : kNowhere;
            const std::uint64_t start = offset() - 1;
            const unsigned char cls = classOf(c);
            if (cls & kWordStart) {
                const int code = word(c);
                if (isPrimitiveKeyword(code)) return start;
                if (code == KW_SURFACE) {
                    Surface* record = store.make<Surface>();
                    surfaces.emplace_back(start, record);
                    surface = record;
                } else if (code == KW_INCLUDE) {
                    surface = nullptr;
                }
                continue;
            }
            if (cls & kNumberStart) {
                do c = get();
                while (classOf(c) & kNumberTail);
                if (c != EOF) unget();
                continue;
            }
            if (c == '{') {
                if (!skipBlock()) return kNowhere;
            } else if (c == '"') {
                if (!skipString()) return kNowhere;
            } else if (c != '<' && c != '>' && c != '#') {
                return kNowhere; // '}' or a character that starts no token
            }
        }
    }

private:
    int get() { return at_ < end_ ? *at_++ : EOF; }
    // Steps back over the character the last get() returned (never EOF).
    void unget() { --at_; }
    std::uint64_t offset() const { return base_ + static_cast<std::uint64_t>(at_ - begin_); }

    int skipBlanks(int c) {
        while (classOf(c) & kBlank) c = get();
        return c;
    }

    // Skips past the next `c`; false when the bytes end first (then at their end).
    bool skipPast(unsigned char c) {
        const void* found = std::memchr(at_, c, static_cast<std::size_t>(end_ - at_));
        if (!found) {
            at_ = end_;
            return false;
        }
        at_ = static_cast<const unsigned char*>(found) + 1;
        return true;
    }

    // The first character of the next token, as readToken finds it.
    int skipBlanksAndComments() {
        for (;;) {
            const int c = skipBlanks(get());
            if (c == ';') {
                if (!skipPast('\n')) return EOF;
            } else if (c == '[') {
                if (!skipPast(']')) return EOF;
            } else {
                return c;
            }
        }
    }

    // The keyword code of the word that starts with `c`.
    int word(int c) {
        const unsigned char* first = at_ - 1;
        do c = get();
        while (classOf(c) & kWordTail);
        if (c != EOF) unget();
        return keywordCode(reinterpret_cast<const char*>(first), static_cast<std::size_t>(at_ - first));
    }

    // A string whose opening '"' was just read, as readString reads it.
    bool skipString() {
        int c = skipBlanks(get());
        if (c == '"') return skipBlanksAndComments() == '"'; // the empty string, written """
        while (isStringCharacter(c)) c = get();
        return skipBlanks(c) == '"';
    }

    // The next '{', '}', ';', '[' or '"' (read), or EOF.
    int nextMark() {
#if defined(__SSE2__)
        const __m128i open = _mm_set1_epi8('{');
        const __m128i close = _mm_set1_epi8('}');
        const __m128i semicolon = _mm_set1_epi8(';');
        const __m128i bracket = _mm_set1_epi8('[');
        const __m128i quote = _mm_set1_epi8('"');
        while (end_ - at_ >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at_));
            const __m128i marks =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)),
                             _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, semicolon), _mm_cmpeq_epi8(v, bracket)),
                                          _mm_cmpeq_epi8(v, quote)));
            const int mask = _mm_movemask_epi8(marks);
            if (mask != 0) {
                at_ += __builtin_ctz(static_cast<unsigned>(mask));
                return *at_++;
            }
            at_ += 16;
        }
#endif
        for (; at_ < end_; ++at_) {
            const unsigned char c = *at_;
            if (c == '{' || c == '}' || c == ';' || c == '[' || c == '"') {
                ++at_;
                return c;
            }
        }
        return EOF;
    }

    // A block whose '{' was just read, to its matching '}'.
    bool skipBlock() {
        int depth = 1;
        for (;;) {
            switch (nextMark()) {
            case '{': ++depth; break;
            case '}':
                if (--depth == 0) return true;
                break;
            case ';':
                if (!skipPast('\n')) return false;
                break;
            case '[':
                if (!skipPast(']')) return false;
                break;
            case '"':
                if (!skipString()) return false;
                break;
            default: return false; // the end of the bytes
            }
        }
    }

    const unsigned char* begin_;
    const unsigned char* at_;
    const unsigned char* end_;
    std::uint64_t base_;
};

// ---- Where regions start ----

constexpr std::size_t kWindow = 4096;
constexpr std::size_t kOverlap = 64; // of two windows, so a start shorter than this is seen whole in one

// The first place from `from` on where a primitive block seems to start: a primitive
// keyword after a blank or a '}', followed by blanks and a '{'. kNowhere when there is
// none before `limit`. `window` holds kWindow bytes.
std::uint64_t blockStartFrom(int fd, std::uint64_t from, std::uint64_t limit, unsigned char* window) {
    for (std::uint64_t at = from; at < limit;) {
        ssize_t got;
        do got = ::pread(fd, window, kWindow, static_cast<off_t>(at));
        while (got < 0 && errno == EINTR);
        if (got <= 0) return kNowhere;
        const std::size_t n = static_cast<std::size_t>(got);
        for (std::size_t i = 1; i < n && at + i < limit; ++i) {
            const unsigned char before = window[i - 1];
            if (!((classOf(before) & kBlank) || before == '}') || !(classOf(window[i]) & kWordStart)) continue;
            std::size_t j = i;
            while (j < n && (classOf(window[j]) & kWordTail)) ++j;
            std::size_t k = j;
            while (k < n && (classOf(window[k]) & kBlank)) ++k;
            if (k == n) break; // seen whole in the next window
            if (window[k] == '{' && isPrimitiveKeyword(keywordCode(reinterpret_cast<const char*>(window + i), j - i)))
                return at + i;
            i = j - 1;
        }
        if (n < kWindow) return kNowhere; // the end of the file
        at += n - kOverlap;
    }
    return kNowhere;
}

// ---- Worker threads ----

// A worker's bytes of the region it reads, kept from region to region.
class RegionBuffer {
public:
    unsigned char* reserve(std::size_t size) {
        if (size > capacity_) {
            bytes_.reset(new unsigned char[size]);
            capacity_ = size;
        }
        return bytes_.get();
    }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t capacity_ = 0;
};

// Reads `region` of `plan` on this thread into its batches. A fault of any kind ends the
// reading of the region: the batch it stopped is not kept.
void readRegion(Reader& reader, const Plan& plan, Region& region, RegionBuffer& buffer) {
    try {
        const std::size_t size = static_cast<std::size_t>(region.end - region.start);
        unsigned char* bytes = buffer.reserve(size);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(plan.fd, bytes + got, size - got, static_cast<off_t>(region.start + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break; // the file is shorter than it was: the reading below stops early
            got += static_cast<std::size_t>(n);
        }
        SceneFile view(reader);
        view.openView(plan.path, bytes, got, region.start);
        const Surface* surface = region.first;
        Batch open;
        bool reading = false; // a batch is open
        int startLine = 0;
        ElementCounts before;
        try {
            for (;;) {
                const Spot after = view.here(); // after the last block read
                const int code = readToken(view);
                const BlockReader readBlock = primitiveReader(code);
                if (readBlock) {
                    if (!reading) {
                        open = Batch{};
                        open.start = view.tokenSpot().at;
                        open.keyword = code;
                        open.surface = surface;
                        startLine = view.tokenSpot().line;
                        reader.store.primitives = PrimitiveRun{};
                        reader.surface = surface;
                        before = reader.counts;
                        reading = true;
                    }
                    readBlock(view);
                    ++open.count;
                    continue;
                }
                if (reading) {
                    reading = false;
                    open.end = after.at;
                    open.lines = after.line - startLine;
                    open.lineStart = after.lineStart;
                    open.made = reader.store.primitives;
                    open.counts = reader.counts - before;
                    region.batches.push_back(open);
                }
                if (code == TOK_EOF) {
                    region.last = surface;
                    region.followed = true;
                    break;
                }
                const std::uint64_t next =
                    Follow(bytes, got, region.start, view.tokenSpot().at)
                        .toNextPrimitive(region.surfaces, surface, reader.store);
                if (next == kTheEnd) {
                    region.last = surface;
                    region.followed = true;
                }
                if (next == kTheEnd || next == kNowhere) break;
                view.skipTo(next, 0, 0);
            }
        } catch (...) {
            // The main thread reads from the start of the batch this stopped on.
        }
    } catch (...) {
        // No buffer: the main thread reads the region.
    }
}

} // namespace

// The worker threads of one reading. Each reads with a reader of its own into an arena of
// its own, which the scene's arena adopts when the worker ends.
class ReadPool {
public:
    // Starts `workers` threads; throws std::system_error when the system refuses one.
    ReadPool(int workers, Arena& records, const ReadOptions& options) : records_(records), options_(options) {
        try {
            for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~ReadPool() { stop(); }

    std::mutex lock;
    std::condition_variable queued; // regions were queued, or the workers are to end
    std::condition_variable read;   // a region was read
    std::vector<Plan*> plans;       // the files being read ahead, the innermost include last

private:
    void work() {
        // Such a thread makes many records (a batch of a big scene file is thousands): its
        // chunks are in huge pages from the first, so it does not fault small pages in one by one.
        std::unique_ptr<Arena> own;
        std::unique_ptr<Reader> reader;
        try {
            own = std::make_unique<Arena>(Arena::kBigFirstChunk);
            reader = std::make_unique<Reader>(*own, options_);
        } catch (const std::bad_alloc&) {
            return; // this worker reads nothing: the others, or the main thread, read the regions
        }
        reader->ahead = true;
        work(*reader);
        records_.adopt(*own);
    }

    void work(Reader& reader) {
        RegionBuffer buffer;
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            // The innermost file first: the main thread needs its regions before the rest
            // of the files that include it.
            Plan* plan = nullptr;
            Region* region = nullptr;
            for (auto it = plans.rbegin(); it != plans.rend() && !region; ++it) {
                plan = *it;
                region = plan->nextQueued();
            }
            if (region) {
                region->state = State::Reading;
                ++plan->reading;
                hold.unlock();
                readRegion(reader, *plan, *region, buffer);
                hold.lock();
                region->state = State::Read;
                --plan->reading;
                read.notify_all();
                continue;
            }
            if (stopping_) return;
            queued.wait(hold);
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping_ = true;
        }
        queued.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

    Arena& records_;
    const ReadOptions& options_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

int readThreads(const ReadOptions& options) { return threadsOrCores(options.threads); }

// ---- ReadAhead ----

ReadAhead::ReadAhead(const SceneFile& file) : reader_(file.reader()) {
    const int threads = readThreads(*reader_.options);
    const ReadAheadLimits& limits = reader_.options->readAhead;
    struct stat info;
    if (!reader_.threads || threads < 2 || fstat(file.descriptor(), &info) != 0) return;
    size_ = static_cast<std::uint64_t>(info.st_size);
    if (size_ < limits.fileBytes) return;
    // No more workers than regions the file can hold.
    const std::uint64_t regions = size_ / std::max<std::size_t>(limits.regionBytes, 1) + 1;
    workers_ = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), regions));
    wanted_ = true;
}

ReadAhead::~ReadAhead() {
    if (!plan_) return;
    ReadPool* pool = reader_.threads->pool();
    std::unique_lock<std::mutex> hold(pool->lock);
    for (Region& region : plan_->regions)
        if (region.state == State::Queued) region.state = State::Dropped;
    pool->read.wait(hold, [this] { return plan_->reading == 0; });
    auto& plans = pool->plans;
    plans.erase(std::find(plans.begin(), plans.end(), plan_.get()));
}

void ReadAhead::plan(const SceneFile& file, std::uint64_t at) {
    ReadPool* workers = reader_.threads->start(workers_);
    if (!workers) return;
    const ReadAheadLimits& limits = reader_.options->readAhead;
    plan_ = std::make_unique<Plan>();
    Plan& plan = *plan_;
    plan.path = file.path();
    plan.fd = file.descriptor();
    plan.surface = reader_.surface;
    {
        std::lock_guard<std::mutex> hold(workers->lock);
        workers->plans.push_back(&plan);
    }
    // Each region goes to the workers as soon as the start of the next is found.
    const std::unique_ptr<unsigned char[]> window(new unsigned char[kWindow]);
    for (std::uint64_t start = at; start < size_;) {
        const std::uint64_t from = start + std::max<std::size_t>(limits.regionBytes, 1);
        const std::uint64_t next = from < size_ ? blockStartFrom(plan.fd, from, size_, window.get()) : kNowhere;
        const std::uint64_t end = next == kNowhere ? size_ : next;
        {
            std::lock_guard<std::mutex> hold(workers->lock);
            Region& region = plan.regions.emplace_back();
            region.start = start;
            region.end = end;
            if (end - start > kLongestRegion) region.state = State::Dropped;
        }
        workers->queued.notify_one();
        start = end;
    }
}

bool ReadAhead::takeBatch(SceneFile& file) {
    const std::uint64_t at = file.tokenSpot().at;
    const int code = reader_.tokens.code;
    if (!plan_) {
        // The regions start at the first primitive block the main thread meets.
        if (!isPrimitiveKeyword(code)) return false;
        plan(file, at);
        if (!plan_) {
            wanted_ = false;
            return false;
        }
    }
    Plan& plan = *plan_;
    auto& regions = plan.regions;
    std::size_t index = plan.current;
    while (index < regions.size() && regions[index].end <= at) ++index;
    if (index == regions.size() || at < regions[index].start) return false;
    Region& region = regions[index];
    if (!region.settled) {
        ReadPool* pool = reader_.threads->pool();
        std::unique_lock<std::mutex> hold(pool->lock);
        // Regions the reading went past are not wanted any more.
        for (; plan.current < index; ++plan.current)
            if (regions[plan.current].state == State::Queued) regions[plan.current].state = State::Dropped;
        // A region no worker has started yet is read here, unless tests want every one read
        // by a worker.
        if (region.state == State::Queued && !reader_.options->readAhead.workersOnly) region.state = State::Dropped;
        if (region.state != State::Dropped) pool->read.wait(hold, [&region] { return region.state == State::Read; });
        region.settled = true;
    }
    plan.current = index;
    if (region.state == State::Dropped) return false;

    auto& batches = region.batches;
    while (region.nextBatch < batches.size() && batches[region.nextBatch].start < at) ++region.nextBatch;
    if (region.nextBatch == batches.size() || batches[region.nextBatch].start != at) return false;
    Batch& batch = batches[region.nextBatch++];
    if (batch.keyword != code) return false;

    PrimitiveRun& made = batch.made;
    const Surface* surface = reader_.surface;
    if (made.count > 0) {
        if (batch.surface != surface) {
            for (Object* element = made.newest;; element = element->next) {
                element->surface = surface;
                // A block with placement words stands as an instance of its element: both show it.
                if (element->type == TYPE_INSTANCE) placedElementSurface(*static_cast<Instance*>(element), surface);
                if (element == made.oldest) break;
            }
        }
        if (surface && reflectsFuzzily(*surface)) reader_.store.drawsRandom = true;
        reader_.store.primitives.push(made);
    }
    reader_.counts += batch.counts;
    file.skipTo(batch.end, batch.lines, batch.lineStart);
    ++reader_.batchesTaken;
    return true;
}

void ReadAhead::surfaceRead(std::uint64_t at) {
    if (!plan_ || plan_->current == plan_->regions.size() || !reader_.surface) return;
    Region& region = plan_->regions[plan_->current];
    if (!region.settled || region.state != State::Read || at < region.start || at >= region.end) return;
    auto& surfaces = region.surfaces;
    while (region.nextSurface < surfaces.size() && surfaces[region.nextSurface].first < at) ++region.nextSurface;
    if (region.nextSurface == surfaces.size() || surfaces[region.nextSurface].first != at) return;
    Surface* record = surfaces[region.nextSurface++].second;
    *record = *reader_.surface;
    reader_.surface = record;
}

// ---- ReadThreads ----

ReadThreads::ReadThreads(Reader& reader) : reader_(reader) { reader_.threads = this; }

ReadThreads::~ReadThreads() {
    pool_.reset();
    reader_.threads = nullptr;
}

ReadPool* ReadThreads::start(int workers) {
    if (!pool_) {
        try {
            pool_ = std::make_unique<ReadPool>(workers, reader_.store.arena(), *reader_.options);
        } catch (const std::system_error&) {
            return nullptr;
        }
    }
    return pool_.get();
}

} // namespace korvel
