// arena.h - storage of scene records, and the big-chunk allocation it shares with the
// hierarchy build.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

namespace korvel {

// Every element, vertex array and node of a scene is carved from the scene's arena and
// lives as long as the scene: a big mesh then costs no per-record allocator overhead.
// Records must be trivially destructible; they are never destroyed one by one.
//
// Bump allocation in chunks that start at `firstChunk` and double up to 8 MiB (bigger
// requests get a chunk of their own), so small scenes stay small and big ones reach huge
// pages. One thread allocates from an arena at a time; threads that make records side by
// side (the readers of a big scene file) each fill an arena of their own, which the scene's
// arena then adopts.
class Arena {
public:
    explicit Arena(std::size_t firstChunk = kFirstChunk) : firstChunk_(firstChunk), nextChunk_(firstChunk) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* allocate(std::size_t size, std::size_t align);

    template <class T>
    T* make() {
        static_assert(std::is_trivially_destructible_v<T>, "scene records are never destroyed");
        return new (allocate(sizeof(T), alignof(T))) T();
    }

    template <class T>
    T* makeArray(std::size_t count) {
        static_assert(std::is_trivially_destructible_v<T>, "scene records are never destroyed");
        T* first = static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
        for (std::size_t i = 0; i < count; ++i) new (first + i) T();
        return first;
    }

    // Takes over every chunk of `other`, whose records stay where they are, until this arena
    // goes; safe while other threads adopt into it too.
    void adopt(Arena& other);

    // The chunk size of an arena whose records come by the thousand: huge pages from the first.
    static constexpr std::size_t kBigFirstChunk = std::size_t{8} << 20;

private:
    struct Free {
        void operator()(unsigned char* p) const;
    };
    using Chunk = std::unique_ptr<unsigned char[], Free>;
    static constexpr std::size_t kFirstChunk = std::size_t{256} << 10;

    std::vector<Chunk> chunks_;
    std::mutex adoptedLock_;
    std::vector<Chunk> adopted_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    std::size_t firstChunk_;
    std::size_t nextChunk_;
};

// Uninitialised memory of at least `bytes`, released with std::free, aligned to a page and
// rounded up to whole pages. From 8 MiB on it is aligned to 2 MiB, rounded up to 2 MiB and offered to the kernel for huge
// pages: a million-primitive scene otherwise spends much of its time faulting in small
// pages one by one. Smaller blocks stay in small pages, where the kernel does not clear
// 2 MiB at the first touch. Null when the memory cannot be had.
void* allocChunk(std::size_t bytes);
// What allocChunk(bytes) really hands out.
std::size_t chunkCapacity(std::size_t bytes);

} // namespace korvel
