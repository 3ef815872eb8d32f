// arena.cpp - the record arena and the big-chunk allocation.
#include "scene/arena.h"

#include <cstdlib>
#include <sys/mman.h>

namespace korvel {

namespace {

// Hands out aligned pieces of memory from chunks kept until the arena goes: chunk sizes double up
// to kHugeFrom, a request too big for the next chunk gets its own, and adopt keeps another arena's
// chunks alive here.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{8} << 20; // chunks from this size on get huge pages

} // namespace

void Arena::Free::operator()(unsigned char* p) const { std::free(p); }

void* Arena::allocate(std::size_t size, std::size_t align) {
    // Rounds used_ up to align, which the mask needs to be a power of two: used_ 13 with align 8
    // gives 16.
    std::size_t offset = (used_ + align - 1) & ~(align - 1);
    if (chunks_.empty() || offset + size > capacity_) {
        const bool big = size > nextChunk_ || nextChunk_ >= kHugeFrom;
        // E.g. size 20 MiB gets a 20 MiB chunk; size 100 with nextChunk_ already at 8 MiB gets
        // kHugeFrom.
        const std::size_t wanted = !big ? nextChunk_ : size > kHugeFrom ? size : kHugeFrom;
        chunks_.emplace_back(static_cast<unsigned char*>(allocChunk(wanted)));
        if (!chunks_.back()) {
            // Drops the null entry before throwing, so used_ and capacity_ still describe the last
            // good chunk.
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

void Arena::adopt(Arena& other) {
    std::lock_guard<std::mutex> lock(adoptedLock_);
    for (auto& chunk : other.chunks_) adopted_.push_back(std::move(chunk));
    other.chunks_.clear();
    other.used_ = other.capacity_ = 0;
    for (auto& chunk : other.adopted_) adopted_.push_back(std::move(chunk));
    other.adopted_.clear();
}

static_assert(Arena::kBigFirstChunk == kHugeFrom);

std::size_t chunkCapacity(std::size_t bytes) {
    const std::size_t unit = bytes < kHugeFrom ? kPage : kHugePage;
    // 5000 bytes round up to 8192; 0 still gives one whole unit.
    return bytes == 0 ? unit : (bytes + unit - 1) / unit * unit;
}

void* allocChunk(std::size_t bytes) {
    const std::size_t capacity = chunkCapacity(bytes);
    if (capacity < kHugeFrom) return std::aligned_alloc(kPage, capacity);
    void* chunk = std::aligned_alloc(kHugePage, capacity);
    if (chunk) madvise(chunk, capacity, MADV_HUGEPAGE);
    return chunk;
}

} // namespace korvel
