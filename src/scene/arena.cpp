// arena.cpp - the record arena and the big-chunk allocation.
#include "scene/arena.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <vector>

namespace korvel {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{8} << 20; // chunks from this size on get huge pages

// Bump allocator in chunks that start at 256 KiB and double up to 8 MiB (bigger requests
// get a chunk of their own), so small scenes stay small and big ones reach huge pages.
class Arena {
public:
    explicit Arena(std::size_t firstChunk = kFirstChunk) : firstChunk_(firstChunk), nextChunk_(firstChunk) {}

    void* allocate(std::size_t size, std::size_t align) {
        std::size_t offset = (used_ + align - 1) & ~(align - 1);
        if (chunks_.empty() || offset + size > capacity_) {
            const bool big = size > nextChunk_ || nextChunk_ >= kHugeFrom;
            const std::size_t wanted = !big ? nextChunk_ : size > kHugeFrom ? size : kHugeFrom;
            chunks_.emplace_back(static_cast<unsigned char*>(allocChunk(wanted)));
            if (!chunks_.back()) {
                chunks_.pop_back();
                throw std::bad_alloc();
            }
            if (nextChunk_ < kHugeFrom) nextChunk_ *= 2;
            capacity_ = chunkCapacity(wanted);
            offset = 0;
        }
        used_ = offset + size;
        return chunks_.back().get() + offset;
    }

    void release() {
        chunks_.clear();
        {
            std::lock_guard<std::mutex> lock(adoptedLock_);
            adopted_.clear();
        }
        used_ = 0;
        capacity_ = 0;
        nextChunk_ = firstChunk_;
    }

    // Takes over every chunk of `other` (whose records stay where they are) until release().
    void adopt(Arena& other) {
        std::lock_guard<std::mutex> lock(adoptedLock_);
        for (auto& chunk : other.chunks_) adopted_.push_back(std::move(chunk));
        other.chunks_.clear();
    }

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    static constexpr std::size_t kFirstChunk = std::size_t{256} << 10;
    std::vector<std::unique_ptr<unsigned char[], Free>> chunks_;
    std::mutex adoptedLock_; // threads that end hand their chunks over while others make records
    std::vector<std::unique_ptr<unsigned char[], Free>> adopted_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    std::size_t firstChunk_;
    std::size_t nextChunk_;
};

Arena& arena() {
    static Arena instance;
    return instance;
}

// The arena of the calling thread while a ThreadRecords lives on it, else null (the common one).
constinit thread_local Arena* threadArena = nullptr;

} // namespace

std::size_t chunkCapacity(std::size_t bytes) {
    const std::size_t unit = bytes < kHugeFrom ? kPage : kHugePage;
    return bytes == 0 ? unit : (bytes + unit - 1) / unit * unit;
}

void* allocChunk(std::size_t bytes) {
    const std::size_t capacity = chunkCapacity(bytes);
    if (capacity < kHugeFrom) return std::aligned_alloc(kPage, capacity);
    void* chunk = std::aligned_alloc(kHugePage, capacity);
    if (chunk) madvise(chunk, capacity, MADV_HUGEPAGE);
    return chunk;
}

void* allocRecord(std::size_t size, std::size_t align) {
    return (threadArena ? *threadArena : arena()).allocate(size, align);
}

void releaseRecords() { arena().release(); }

// Such a thread makes many records (a batch of a big scene file is thousands): its chunks
// are in huge pages from the first, so it does not fault small pages in one by one.
ThreadRecords::ThreadRecords() : arena_(new Arena(kHugeFrom)), outer_(threadArena) {
    threadArena = static_cast<Arena*>(arena_);
}

ThreadRecords::~ThreadRecords() {
    Arena* own = static_cast<Arena*>(arena_);
    arena().adopt(*own);
    threadArena = static_cast<Arena*>(outer_);
    delete own;
}

} // namespace korvel
